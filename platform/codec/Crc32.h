#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of zlib and gzip (the reflected polynomial 0xEDB88320, initial value and final
// complement folded in): Crc32Update(0, data, n) is the checksum of the bytes, and a checksum can
// be continued over the next block by passing the previous result. Any thread may call it.
uint32_t Crc32Update(uint32_t crc, const void *data, size_t size);
