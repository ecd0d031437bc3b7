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
}
