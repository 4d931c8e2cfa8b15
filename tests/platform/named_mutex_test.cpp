/*
 * Tests a named lock that works across threads and processes and is tied to a lock file in the
 * runtime folder. The fixture points that folder at a temporary folder through VANTOR_RUNDIR, and
 * Env() passes the same setting to helper processes. The lock is re-entrant for the owning thread
 * and shared by every object with the same name in a process. It is exclusive against other
 * processes and is released when the holding process dies.
 */
#include "platform/sync/named_mutex.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "platform/fs/rundir.h"
#include "test_support.h"
#include "tests/fixtures/test_files.h"

namespace platform {
namespace {

class PlatformNamedMutex : public ::testing::Test {
protected:
    void SetUp() override { setenv("VANTOR_RUNDIR", dir_.Path().c_str(), 1); }
    std::vector<std::string> Env() const { return {"VANTOR_RUNDIR=" + dir_.Path()}; }
    support_test::TempDir dir_;
};

// Tries the lock from a fresh thread and releases it at once on success, so the probe never leaves
// the lock held. The result tells whether some other thread could take the lock at that moment.
bool TryLockOnOtherThread(NamedMutex& m) {
    return std::async(std::launch::async,
                      [&] {
                          bool got = m.TryLock();
                          if (got) m.Unlock();
                          return got;
                      })
        .get();
}

TEST_F(PlatformNamedMutex, ReentrantForTheOwningThreadOnly) {
    NamedMutex m("MonitoringEngine");
    ASSERT_TRUE(m.Lock());
    // Lock(0) on the owning thread succeeds at once by re-entry. Two Unlock calls are then needed
    // before another thread can take the lock.
    ASSERT_TRUE(m.Lock(0));
    EXPECT_FALSE(TryLockOnOtherThread(m));
    m.Unlock();
    EXPECT_FALSE(TryLockOnOtherThread(m)) << "still held once";
    m.Unlock();
    EXPECT_TRUE(TryLockOnOtherThread(m));
    EXPECT_EQ(m.LockFilePath(), dir_.Path() + "/MonitoringEngine.lock");
}

TEST_F(PlatformNamedMutex, ObjectsOfTheSameNameShareOwnership) {
    // Ownership follows the name, not the object: a's hold makes b's Lock re-entrant on this
    // thread and keeps other threads out until a unlocks.
    NamedMutex a("Ulx CacheMutex"), b("Ulx CacheMutex");
    ASSERT_TRUE(a.Lock());
    EXPECT_TRUE(b.Lock(0)) << "same thread re-enters through another object";
    b.Unlock();
    EXPECT_FALSE(TryLockOnOtherThread(b));
    a.Unlock();
    EXPECT_TRUE(TryLockOnOtherThread(b));
}

TEST_F(PlatformNamedMutex, ExcludesASecondProcess) {
    NamedMutex m("Vistra2WarningMutex");
    ASSERT_TRUE(m.Lock());
    // The helper process tries the lock once and prints 1 if it got it and 0 if not.
    EXPECT_EQ(test::RunProbe({"trylock", "Vistra2WarningMutex"}, Env()), "0\n");
    m.Unlock();
    EXPECT_EQ(test::RunProbe({"trylock", "Vistra2WarningMutex"}, Env()), "1\n");
}

TEST_F(PlatformNamedMutex, ReleasedWhenTheHoldingProcessDies) {
    // The holder prints "locked" once it has the lock. Waiting for that line keeps the checks
    // below from racing the holder's start.
    test::Probe holder({"hold", "MonitoringSystemPXDataCom_"}, Env());
    ASSERT_EQ(holder.ReadLine(), "locked");
    NamedMutex m("MonitoringSystemPXDataCom_");
    EXPECT_FALSE(m.TryLock());
    // The 30 ms wait times out while the holder lives. After the holder is killed the lock comes
    // free without any Unlock, so the 10 s wait succeeds.
    EXPECT_FALSE(m.Lock(30));
    holder.Kill();
    holder.Wait();
    ASSERT_TRUE(m.Lock(10000));
    m.Unlock();
}

TEST_F(PlatformNamedMutex, WindowsNamespacePrefixAndSeparatorsStayInTheRuntimeFolder) {
    NamedMutex m("Global\\a/b\\c");
    EXPECT_EQ(m.LockFilePath(), dir_.Path() + "/a_b_c.lock");
    ASSERT_TRUE(m.TryLock());
    m.Unlock();
}

TEST_F(PlatformNamedMutex, UnlockByAnotherThreadIsRefused) {
    test::LogCapture log;
    NamedMutex m("MonitoringEngine");
    ASSERT_TRUE(m.Lock());
    // An Unlock from a thread that does not own the lock is only logged. The lock stays held, as
    // the probe afterwards shows, and the owner's own Unlock still releases it.
    std::async(std::launch::async, [&] { m.Unlock(); }).get();
    EXPECT_TRUE(log.Contains("does not own"));
    EXPECT_FALSE(TryLockOnOtherThread(m));
    m.Unlock();
}

}  // namespace
}  // namespace platform
