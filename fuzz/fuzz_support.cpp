/*
 * Implements the shared harness helpers. Fail reports and aborts. Input hands out values from the
 * front of a byte buffer; every reader is built on U8 or Take, so past the end everything reads as
 * zero or empty. ScratchFolder, WriteFile and ReadFile give file-based harnesses a private folder
 * and whole-file reads and writes.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fixtures/test_files.h"

namespace fuzz {

void Fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

uint8_t Input::U8() {
    // Past the end it returns 0 without moving at_, so at_ never passes size_ and Left never
    // underflows.
    return at_ < size_ ? data_[at_++] : 0;
}

uint16_t Input::U16() {
    // The low byte is read in its own statement because the order of operands within one
    // expression is unspecified; bytes 0x34 0x12 give 0x1234.
    const uint16_t low = U8();
    return static_cast<uint16_t>(low | U8() << 8);
}

uint32_t Input::U32() {
    const uint32_t low = U16();
    return low | static_cast<uint32_t>(U16()) << 16;
}

std::vector<uint8_t> Input::Take(size_t n) {
    // Clamping to Left keeps the copy inside the input: asking for 10 bytes with 3 left gives 3.
    n = std::min(n, Left());
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
}

size_t Input::TakeInto(void* out, size_t n) {
    n = std::min(n, Left());
    // An empty input has no bytes to copy from at all (its data may be null).
    if (n > 0) std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
}

std::vector<uint8_t> Input::Bytes(size_t max) {
    // The length byte is consumed even when it exceeds max: a length byte of 200 with max 64 takes
    // 64 bytes and leaves the remaining ones for later reads.
    return Take(std::min<size_t>(U8(), max));
}

std::string Input::Text(size_t max) {
    const std::vector<uint8_t> bytes = Bytes(max);
    return std::string(bytes.begin(), bytes.end());
}

const std::string& ScratchFolder() {
    // Many small files a second: in memory where /dev/shm can be written.
    static const support_test::TempDir scratch("vantor-fuzz", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    return scratch.Path();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a failed open or short write stops the run
    // instead of fuzzing a file with other content.
    if (!out) Fail(__FILE__, __LINE__, "cannot write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
