namespace Orv31t
{
    /// <summary>The value every ORV31T function returns (ORV31T_RESULT).</summary>
    public enum ResultCode
    {
        /// <summary>ORV31T_OK: the call succeeded.</summary>
        Ok = 0,
        /// <summary>ORV31T_INVALID_HANDLE: the handle names no instrument open on this thread.</summary>
        InvalidHandle = 1,
        /// <summary>ORV31T_DEVICE_NOT_FOUND: no such instrument, or a serial text that is not a number.</summary>
        DeviceNotFound = 2,
        /// <summary>ORV31T_DEVICE_NOT_OPENED: the instrument could not be opened.</summary>
        DeviceNotOpened = 3,
        /// <summary>ORV31T_IO_ERROR: the USB driver reported a failure.</summary>
        IoError = 4,
        /// <summary>ORV31T_TRANSFER_INCOMPLETE: fewer bytes were written or read than asked for.</summary>
        TransferIncomplete = 5,
        /// <summary>ORV31T_INVALID_PARAMETER: an argument out of range.</summary>
        InvalidParameter = 6,
        /// <summary>ORV31T_NO_MEMORY: the library could not allocate its sample buffer.</summary>
        NoMemory = 7,
    }

    /// <summary>The one way a result becomes an exception.</summary>
    public static class ResultCodeExtensions
    {
        /// <summary>
        /// Throws <see cref="Orv31tException"/> for any result but Ok, naming
        /// <paramref name="function"/>:
        /// <c>Native.ORV31T_Stop(handle).ThrowOnError("ORV31T_Stop")</c>.
        /// </summary>
        public static void ThrowOnError(this ResultCode result, string function)
        {
            if (result != ResultCode.Ok) throw new Orv31tException(result, function);
        }
    }
}
