#include "platform/codec/Crc32.h"

#include <libdeflate.h>

// libdeflate's CRC-32 uses the carry-less multiply instructions where the processor has them and
// runs several times faster than zlib's on whole buffers; both give the same checksum.
uint32_t Crc32Update(uint32_t crc, const void *data, size_t size)
{
    return libdeflate_crc32(crc, data, size);
}
