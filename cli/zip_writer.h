// A zip archive of stored (uncompressed) entries, written front to back:
// what a sigrok session needs, readable by any unzip and by Windows itself,
// without a compression library. No zip64: the archive stays below 4 GiB.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

uint32_t Crc32(const uint8_t *data, size_t size, uint32_t crc = 0);

struct ZipWriter {
    FILE *file = nullptr;
    uint16_t dosTime = 0;             // modification time of every entry, MS-DOS form
    uint16_t dosDate = (1 << 5) | 1;  // 1980-01-01
    // Filled in as entries are written.
    struct Written {
        std::string name;
        uint32_t crc;
        uint32_t size;
        uint32_t offset;
    };
    std::vector<Written> entries;
    uint64_t offset = 0;
};

// Sets the entries' time from UTC calendar fields; a time a zip cannot hold
// (before 1980, after 2107) leaves 1980-01-01 00:00.
void ZipSetTime(ZipWriter *zip, int year, int month, int day, int hour, int minute, int second);

// Each returns false on a write error with errno set (EFBIG when the archive
// would reach 4 GiB or 65535 entries).
bool ZipAddStored(ZipWriter *zip, const std::string &name, const uint8_t *data, size_t size);
bool ZipFinish(ZipWriter *zip);
