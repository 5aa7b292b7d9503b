#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace diagnostic::zip {

/// Stores the little-endian fields of ZIP records one after another into
/// room the caller has made: plain stores, no growth and no checks, so that
/// tens of thousands of headers cost little more than their bytes.
class FieldWriter {
public:
    explicit FieldWriter(void* at) : at_(static_cast<unsigned char*>(at)) {}

    /// The low 16 bits of `value`.
    void u16(std::uint64_t value) { store(value, 2); }
    /// The low 32 bits of `value`.
    void u32(std::uint64_t value) { store(value, 4); }
    void u64(std::uint64_t value) { store(value, 8); }
    /// The bytes of `text` as they are.
    void bytes(const std::string& text) {
        if (!text.empty()) std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    /// Where the next field would go.
    unsigned char* end() const { return at_; }

private:
    void store(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) at_[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
        at_ += size;
    }

    unsigned char* at_;
};

}  // namespace diagnostic::zip
