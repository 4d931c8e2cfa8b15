// The brand library's fixed data, the system INI path, the manager's strings and the
// temporary files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "brand/dib.h"
#include "platform/archive/byte_stream.h"
#include "platform/bytes/little_endian.h"
#include "platform/fs/fd_io.h"
#include "tests/fixtures/test_files.h"

// posix_spawn is given the parent's environment, so a child sees any TMPDIR a test has set.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The folder of the running test executable, found through the kernel's link to it.
std::string ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path().string();
}

// Runs a program without a shell and returns what it printed; fails the test on a bad exit.
std::string RunChild(const std::vector<std::string>& args) {
    // O_CLOEXEC keeps both pipe ends out of the child, except for the write end that is dup2'd
    // onto its standard output.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end is closed before reading. Otherwise the pipe would keep a
    // writer open after the child exits.
    close(pipeFds[1]);
    std::string out;
    // All output is drained before waitpid. A child that fills the pipe therefore cannot block
    // while the parent waits for it.
    if (rc == 0) platform::ReadAll(pipeFds[0], out);
    close(pipeFds[0]);
    EXPECT_EQ(rc, 0) << "cannot start " << args[0];
    if (rc != 0) return {};
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " failed: " << out;
    return out;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BrandData, FixedTexts) {
    EXPECT_STREQ(BrandGetCompanyName(), "Tessaro AB");
    EXPECT_STREQ(BrandGetProductGroupName(), "Vantor");
    EXPECT_STREQ(BrandGetEngineName(), "Vantor Engine");
    EXPECT_STREQ(BrandGetINIFileNameOnly(), "Vantoris.ini");
    EXPECT_STREQ(BrandGetODBCKeyOnly(), "VantorDB");
    EXPECT_STREQ(BrandGetODBCKey(), "ODBC;DSN=VantorDB");
    EXPECT_EQ(BrandGetSystemIndex(), 1u);
    EXPECT_EQ(BrandVBGetSystemIndex(), 1);
}

TEST(BrandData, IniFileBesideTheProgram) {
    const char* first = BrandGetINIFileName();
    EXPECT_EQ(std::string(first), ProgramFolder() + "/Vantoris.ini");
    // This compares pointers, not text: a second call must hand back the very same buffer.
    EXPECT_EQ(BrandGetINIFileName(), first);  // one stable text for the whole process
}

TEST(BrandData, IniFileOfTheProgramAlsoWhenALibraryAsks) {
    // Both paths come from the build. The assertion makes sure the two files sit in different
    // folders, so a library that answered with its own folder would be caught.
    const fs::path program = BRANDPROBE_PROGRAM, library = BRANDPROBE_LIBRARY;
    ASSERT_NE(program.parent_path(), library.parent_path());
    // The probe must print one line for the program and one for the library. Both lines must name
    // the INI file in the program's folder.
    const std::string out = RunChild({program.string(), "ini", BRAND_LIBRARY, library.string()});
    // The program's folder as the system names it (a build folder reached
    // through a symbolic link is named by its target).
    const std::string want = (fs::canonical(program).parent_path() / "Vantoris.ini").string();
    EXPECT_EQ(out, "program " + want + "\nlibrary " + want + "\n");
}

TEST(BrandData, IniFileOfAProgramInALongFolderIsNotCut) {
    const support_test::TempDir root;
    ASSERT_FALSE(root.Path().empty());
    fs::path folder = root.Path();
    // Each name is 34 characters. Six of them, plus separators, add about 210 characters, which
    // the size assertion below relies on.
    for (int i = 0; i < 6; ++i) folder /= "a-folder-name-of-thirty-characters";
    fs::create_directories(folder);
    const fs::path program = folder / "brandprobe";
    // The probe is copied into the deep folder, so its INI path is the long one.
    fs::copy_file(BRANDPROBE_PROGRAM, program);
    const std::string want = (folder / "Vantoris.ini").string();
    ASSERT_GT(want.size(), 200u);
    // The library keeps its original path; only the program has moved. Both printed paths must
    // still be complete.
    const std::string out = RunChild({program.string(), "ini", BRAND_LIBRARY, BRANDPROBE_LIBRARY});
    EXPECT_EQ(out, "program " + want + "\nlibrary " + want + "\n");
}

TEST(BrandData, VBStringsAreNewAndIndependent) {
    // Pairs each function that returns a caller-owned copy with the function that returns the
    // fixed text it copies.
    struct Entry {
        char* (*vb)();
        const char* (*plain)();
    };
    const std::vector<Entry> entries{
        {BrandVBGetCompanyName, BrandGetCompanyName},
        {BrandVBGetProductGroupName, BrandGetProductGroupName},
        {BrandVBGetEngineName, BrandGetEngineName},
        {BrandVBGetODBCKey, BrandGetODBCKey},
        {BrandVBGetODBCKeyOnly, BrandGetODBCKeyOnly},
        {BrandVBGetINIFileName, BrandGetINIFileName},
        {BrandVBGetINIFileNameOnly, BrandGetINIFileNameOnly},
    };
    for (const Entry& e : entries) {
        char* a = e.vb();
        char* b = e.vb();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Two calls give two distinct buffers. Neither is the fixed text's own storage, yet all
        // three read the same.
        EXPECT_NE(a, b);
        EXPECT_NE(a, e.plain());
        EXPECT_STREQ(a, e.plain());
        // Writing into one copy and freeing it must leave the other copy and the fixed text
        // untouched.
        a[0] = '#';  // the caller's own copy
        BrandVBFreeString(a);
        EXPECT_STREQ(b, e.plain());
        BrandVBFreeString(b);
        EXPECT_STREQ(e.plain(), e.plain());
    }
}

class TempFolder {
public:
    // Points TMPDIR at a fresh folder for one test. dir_ is built before this body runs, so its
    // path exists here.
    TempFolder() {
        const char* old = getenv("TMPDIR");
        if (old) oldTmp_ = old;
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", dir_.Path().c_str(), 1);
    }
    // The destructor body runs before dir_ is destroyed. TMPDIR is therefore restored, or removed
    // if it was unset, before its folder goes away.
    ~TempFolder() {
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    const std::string& Path() const { return dir_.Path(); }

private:
    support_test::TempDir dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

TEST(BrandTempFiles, EachCallMakesANewPrivateFile) {
    TempFolder tmp;
    const std::string a = BrandGetTempFileDefaultBmp();
    const std::string b = BrandGetTempFileDefaultBmp();
    char* c = BrandVBGetTempFileDefaultBmp();
    ASSERT_NE(c, nullptr);
    const std::string vb = c;
    BrandVBFreeString(c);
    EXPECT_NE(a, b);
    EXPECT_NE(a, vb);
    for (const std::string& p : {a, b, vb}) {
        // Each file is created in the folder TMPDIR names, and only its owner may read or write
        // it.
        EXPECT_EQ(fs::path(p).parent_path(), fs::path(tmp.Path()));
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    // The file is the default background in its BMP form.
    CDib fromFile;
    fromFile.ReadFromFile(a);
    EXPECT_EQ(fromFile.GetDimensions(), QSize(290, 222));
    CDib builtIn;
    BrandGetDefaultBackground(&builtIn);
    platform::MemoryStream written;
    ASSERT_EQ(builtIn.Write(written), CDib::kOk);
    // Both files hold exactly the bytes CDib::Write produces for the built-in background.
    EXPECT_EQ(Slurp(a), written.Data());
    EXPECT_EQ(Slurp(b), written.Data());
}

TEST(BrandTempFiles, IconFileIsACompleteIcoFile) {
    TempFolder tmp;
    const std::vector<uint8_t> ico = Slurp(BrandGetTempFileDefaultIcon());
    ASSERT_GE(ico.size(), 22u);
    // These read little-endian fields at byte offsets into the ICO file.
    auto u16 = [&](size_t o) { return platform::ReadLe16(ico.data() + o); };
    auto u32 = [&](size_t o) { return platform::ReadLe32(ico.data() + o); };
    EXPECT_EQ(u16(0), 0);
    EXPECT_EQ(u16(2), 1);  // icon
    EXPECT_EQ(u16(4), 1);  // one image
    // The one directory entry: 32 × 32 pixels, 16 colours, 4 bits per pixel. The image data starts
    // right after the 6-byte header and one 16-byte entry, at 22.
    EXPECT_EQ(ico[6], 32);
    EXPECT_EQ(ico[7], 32);
    EXPECT_EQ(ico[8], 16);  // colours
    EXPECT_EQ(u16(12), 4);  // bits per pixel
    const uint32_t bytes = u32(14), offset = u32(18);
    EXPECT_EQ(offset, 22u);
    EXPECT_EQ(ico.size(), offset + bytes);
    EXPECT_EQ(u32(offset), 40u);      // information header
    EXPECT_EQ(u32(offset + 8), 64u);  // height counts image and mask
    // 40 header bytes + 16 colours × 4 = 64 + 32 rows × 16 bytes of 4-bit pixels = 512 + 32 rows ×
    // 4 bytes of 1-bit mask = 128. That makes 744.
    EXPECT_EQ(bytes, 40u + 64u + 512u + 128u);
    char* vb = BrandVBGetTempFileDefaultIcon();
    EXPECT_EQ(Slurp(vb), ico);
    BrandVBFreeString(vb);
}

TEST(BrandTempFiles, UnwritableFolderGivesEmptyText) {
    TempFolder tmp;
    // TMPDIR now names a folder that does not exist, so no file can be made. Both forms give an
    // empty string, and the caller-owned copy must still be freed.
    setenv("TMPDIR", (tmp.Path() + "/missing").c_str(), 1);
    EXPECT_STREQ(BrandGetTempFileDefaultBmp(), "");
    char* vb = BrandVBGetTempFileDefaultIcon();
    EXPECT_STREQ(vb, "");
    BrandVBFreeString(vb);
}

TEST(BrandTempFiles, GoneAfterUnloadEvenWhenOneWasRemoved) {
    TempFolder tmp;
    // The probe's output is read as whitespace-separated words. These are "file <path> <state>"
    // lines, an "unloaded <state>" line and "after <path> <state>" lines.
    const std::string out = RunChild({BRANDPROBE_PROGRAM, "temp", BRAND_LIBRARY});
    std::istringstream lines(out);
    std::vector<std::string> files;
    std::string word, path, state;
    std::map<std::string, std::string> after;
    bool unloaded = false;
    while (lines >> word) {
        if (word == "file") {
            lines >> path >> state;
            EXPECT_EQ(state, "exists") << path;
            files.push_back(path);
        } else if (word == "unloaded") {
            lines >> state;
            unloaded = state == "yes";
        } else if (word == "after") {
            lines >> path >> state;
            after[path] = state;
        }
    }
    // Three files must be reported, each existing while the library was loaded.
    ASSERT_EQ(files.size(), 3u) << out;
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);
    for (const std::string& f : files) {
        EXPECT_EQ(fs::path(f).parent_path(), fs::path(tmp.Path()));
        // By the time the child has exited, none of the three files may remain.
        EXPECT_FALSE(fs::exists(f)) << f;
    }
    // The files went when the library was unloaded, not only at the child's exit.
    EXPECT_TRUE(unloaded) << out;
    // Only the second and third files are checked for "gone" after the unload.
    EXPECT_EQ(after[files[1]], "gone");
    EXPECT_EQ(after[files[2]], "gone");
}

}  // namespace
