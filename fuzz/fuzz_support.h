// What every fuzz harness shares: the entry point libFuzzer (or the replay
// driver) calls, a reader that cuts an input into the values a harness needs,
// the check that turns a broken property into a fault the fuzzer records, and
// a private scratch folder for parsers that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Prints where and what, then aborts: libFuzzer keeps the input as a fault,
// the corpus replay fails its test.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(condition, what)                                 \
    do {                                                            \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, (what)); \
    } while (0)

// Takes values from the front of an input; past its end every value is 0 and
// every byte string empty, so a harness never needs to count.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return size_ - at_; }

    uint8_t U8();
    uint16_t U16();  // little-endian
    uint32_t U32();
    bool Bool() { return (U8() & 1) != 0; }
    // A number below n (0 when n is 0).
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : U32() % n; }

    // Exactly n bytes, fewer at the end of the input.
    std::vector<uint8_t> Take(size_t n);
    // The same bytes copied to out (which holds n); returns how many came.
    size_t TakeInto(void* out, size_t n);
    // A length byte, then at most that many bytes and at most max.
    std::vector<uint8_t> Bytes(size_t max = 255);
    std::string Text(size_t max = 255);
    std::vector<uint8_t> Rest() { return Take(Left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A private folder (on /dev/shm when there is one: harnesses that go through
// files write many of them), made on first use and removed at exit.
const std::string& ScratchFolder();
void WriteFile(const std::string& path, std::string_view bytes);
// "" when the file cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace fuzz
