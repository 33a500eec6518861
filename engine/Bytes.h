#pragma once
// Little-endian integers in the engine's file formats (table, memo and index headers, the
// index's blocks and journal), read from and written to raw bytes of any char type.
#include <cstdint>

namespace engine {

template <class Byte>
std::uint16_t get16(const Byte* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(u[0] | (u[1] << 8));
}

template <class Byte>
std::uint32_t get32(const Byte* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

// The little-endian 32-bit value at an aligned place in a file's shared mapping, loaded
// whole: another process may write it meanwhile.
inline std::uint32_t getShared32(const char* p) {
    const std::uint32_t raw = __atomic_load_n(reinterpret_cast<const std::uint32_t*>(p), __ATOMIC_ACQUIRE);
    return get32(reinterpret_cast<const unsigned char*>(&raw));
}

template <class Byte>
std::uint64_t get64(const Byte* p) {
    return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

template <class Byte>
void put16(Byte* p, std::uint16_t v) {
    p[0] = static_cast<Byte>(v & 0xFF);
    p[1] = static_cast<Byte>(v >> 8);
}

template <class Byte>
void put32(Byte* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>((v >> (8 * i)) & 0xFF);
}

template <class Byte>
void put64(Byte* p, std::uint64_t v) {
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Spreads every bit of h over the whole word (the finaliser of a well-known 64-bit hash), for
// checksums and hashes the engine keeps of bytes it reads back.
inline std::uint64_t mix64(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

}  // namespace engine
