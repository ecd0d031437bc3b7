// Command frames and the three transfer shapes: batch write, register read,
// batch write followed by one fixed-length read.
#include "protocol.h"

// Keeps the low 24 bits of parameter, least significant byte first: command 0x24 with parameter 9
// gives 24 09 00 00 DB.
CommandFrame EncodeFrame(uint8_t command, uint32_t parameter) {
    CommandFrame frame;
    frame.bytes[0] = command;
    frame.bytes[1] = static_cast<uint8_t>(parameter);
    frame.bytes[2] = static_cast<uint8_t>(parameter >> 8);
    frame.bytes[3] = static_cast<uint8_t>(parameter >> 16);
    frame.bytes[4] = static_cast<uint8_t>(command ^ 0xFF);  // check byte
    return frame;
}

// Advances *length by five frame bytes; the caller's buffer must have room for them.
void AppendFrame(uint8_t *batch, size_t *length, uint8_t command, uint32_t parameter) {
    CommandFrame frame = EncodeFrame(command, parameter);
    for (uint8_t byte : frame.bytes) batch[(*length)++] = byte;
}

// A D2XX failure is passed back as it stands; a write that takes fewer bytes than asked becomes
// STATUS_SHORT_TRANSFER.
TransferStatus SendFrames(FT_HANDLE ftHandle, const uint8_t *bytes, uint32_t length) {
    uint32_t written = 0;
    FT_STATUS status = FT_Write(ftHandle, const_cast<uint8_t *>(bytes), length, &written);
    if (status != FT_OK) return status;
    if (written != length) return STATUS_SHORT_TRANSFER;
    return STATUS_OK;
}

// Sends the query frame with parameter 0, then reads a 3-byte little-endian reply; *value is
// written only when all three bytes arrive.
TransferStatus ReadRegister(FT_HANDLE ftHandle, uint8_t command, uint32_t *value) {
    CommandFrame frame = EncodeFrame(command, 0);
    TransferStatus status = SendFrames(ftHandle, frame.bytes, kFrameSize);
    if (status != STATUS_OK) return status;
    uint8_t reply[kRegisterReplySize] = {};
    uint32_t received = 0;
    status = FT_Read(ftHandle, reply, kRegisterReplySize, &received);
    if (status != FT_OK) return status;
    if (received != kRegisterReplySize) return STATUS_SHORT_TRANSFER;
    *value =
        static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8 | static_cast<uint32_t>(reply[2]) << 16;
    return STATUS_OK;
}

// Null frames means read only and null reply means write only; both null is refused without any
// traffic.
TransferStatus SendAndReceive(FT_HANDLE ftHandle, const uint8_t *frames, uint32_t frameLength, uint8_t *reply,
                              uint32_t replyLength) {
    if (frames == nullptr && reply == nullptr) return STATUS_NO_BUFFER;
    if (frames != nullptr) {
        TransferStatus status = SendFrames(ftHandle, frames, frameLength);
        if (status != STATUS_OK) return status;
        if (reply == nullptr) return STATUS_OK;
    }
    // A zero reply length returns before FT_Read, so null frames with a zero length succeed
    // without touching the link.
    if (replyLength == 0) return STATUS_OK;
    uint32_t received = 0;
    FT_STATUS status = FT_Read(ftHandle, reply, replyLength, &received);
    if (status != FT_OK) return status;
    if (received != replyLength) return STATUS_SHORT_TRANSFER;
    return STATUS_OK;
}
