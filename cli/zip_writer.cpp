// Local header and data for each entry, then the central directory and its
// end record (APPNOTE.TXT, version 1.0 features only).
#include "zip_writer.h"

#include <errno.h>

#include <array>

namespace {

constexpr uint64_t kZipLimit = 0xFFFFFFFFu;

void Put16(std::string *out, uint32_t value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string *out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

bool Write(ZipWriter *zip, const void *data, size_t size) {
    if (size != 0 && fwrite(data, 1, size, zip->file) != size) return false;
    zip->offset += size;
    return true;
}

bool TooLarge() {
    errno = EFBIG;
    return false;
}

// The fields a local header and a central directory record share, from
// "version needed to extract" to "extra field length".
void PutCommon(std::string *out, const ZipWriter &zip, const ZipWriter::Written &entry) {
    Put16(out, 10);  // version needed: 1.0, stored entries
    Put16(out, 0);   // flags: sizes in the header, names in ASCII
    Put16(out, 0);   // method: stored
    Put16(out, zip.dosTime);
    Put16(out, zip.dosDate);
    Put32(out, entry.crc);
    Put32(out, entry.size);  // compressed size
    Put32(out, entry.size);
    Put16(out, static_cast<uint32_t>(entry.name.size()));
    Put16(out, 0);  // extra field length
}

}  // namespace

uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> made{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void ZipSetTime(ZipWriter *zip, int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return;
    zip->dosDate = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    zip->dosTime = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

bool ZipAddStored(ZipWriter *zip, const std::string &name, const uint8_t *data, size_t size) {
    const uint64_t end = zip->offset + 30 + name.size() + size;
    if (end > kZipLimit || zip->entries.size() >= 0xFFFF || name.size() > 0xFFFF) return TooLarge();
    ZipWriter::Written entry = {name, Crc32(data, size), static_cast<uint32_t>(size),
                                static_cast<uint32_t>(zip->offset)};
    std::string header;
    Put32(&header, 0x04034B50);
    PutCommon(&header, *zip, entry);
    header += name;
    if (!Write(zip, header.data(), header.size()) || !Write(zip, data, size)) return false;
    zip->entries.push_back(entry);
    return true;
}

bool ZipFinish(ZipWriter *zip) {
    std::string directory;
    for (const ZipWriter::Written &entry : zip->entries) {
        Put32(&directory, 0x02014B50);
        Put16(&directory, 20);  // made by: MS-DOS attributes, version 2.0
        PutCommon(&directory, *zip, entry);
        Put16(&directory, 0);  // comment length
        Put16(&directory, 0);  // disk number
        Put16(&directory, 0);  // internal attributes: binary
        Put32(&directory, 0);  // external attributes: a plain file
        Put32(&directory, entry.offset);
        directory += entry.name;
    }
    if (zip->offset + directory.size() + 22 > kZipLimit) return TooLarge();
    const uint32_t count = static_cast<uint32_t>(zip->entries.size());
    std::string end;
    Put32(&end, 0x06054B50);
    Put16(&end, 0);  // this disk
    Put16(&end, 0);  // disk of the directory
    Put16(&end, count);
    Put16(&end, count);
    Put32(&end, static_cast<uint32_t>(directory.size()));
    Put32(&end, static_cast<uint32_t>(zip->offset));
    Put16(&end, 0);  // comment length
    return Write(zip, directory.data(), directory.size()) && Write(zip, end.data(), end.size());
}
