#pragma once
// A line appended to a file whole or not at all: the file's length is noted
// before the line, and unless the caller keeps what it added (written, on
// disk and, where it counts, recorded), the file is cut back to it, so that
// a failed append leaves neither half a line nor a line the caller reported
// as not written.

namespace platform {

class AppendGuard {
public:
    // Puts the file offset at the end of the file and notes that length.
    explicit AppendGuard(int fd);
    // Cuts the file back unless kept or cut already; a failed cut is not
    // reported from here, so a caller that can tell it calls CutBack().
    ~AppendGuard();
    AppendGuard(const AppendGuard&) = delete;
    AppendGuard& operator=(const AppendGuard&) = delete;

    // What was added stays.
    void Keep();
    // Cuts the file back to the noted length and puts the offset there. A
    // device or a pipe, which cannot be cut, is left as it is. False, with
    // errno set, when the cut failed: the caller tells it. A cut that works
    // leaves errno as it was, for the failure that led to it.
    bool CutBack();
    // The noted length; -1 for a descriptor without one (a pipe).
    long long Length() const { return length_; }

private:
    int fd_;
    long long length_;  // -1: the descriptor has none (a pipe)
    bool done_ = false;
};

}  // namespace platform
