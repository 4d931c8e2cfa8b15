#pragma once
// Helpers shared by the platform tests: a second process (the probe
// program) and a capture of what the platform logs.

#include <string>
#include <utility>
#include <vector>

namespace platform::test {

// A running probe process; its stdout is readable line by line.
class Probe {
public:
    // env entries "NAME=value" replace or add to the test's own environment;
    // "NAME=" with nothing after it removes the variable.
    Probe(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    // The next line of output without its line end, "" at the end.
    std::string ReadLine();
    // Everything up to the end of the output.
    std::string ReadAll();
    // Waits for the exit and returns the exit status (-signal when killed).
    int Wait();
    void Kill();

private:
    int pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Runs a probe to its end; returns its whole output.
std::string RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                     int* status = nullptr);

// Captures the lines logged through the platform log hook while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::pair<char, std::string>> Lines() const;
    bool Contains(const std::string& fragment) const;
    // How many lines hold the fragment.
    size_t Count(const std::string& fragment) const;
};

}  // namespace platform::test
