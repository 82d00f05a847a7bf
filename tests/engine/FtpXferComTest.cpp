// The component wrapper: made on first use, released by Disconnect and Close, safe to read and
// abort from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/FtpXferCom.h"
#include "tests/engine/FakeFtpXfer.h"

namespace brannoc::test {
namespace {

// The wrapper makes its object lazily. Constructing it calls no factory, and the first property
// set makes one. Disconnect releases it, and the next read makes another, so Created goes 0, 1, 2
// while Destroyed reaches 1.
TEST(FtpXferComTest, MadeOnFirstUseAndFreshAfterDisconnect) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    EXPECT_EQ(fake->Created, 0);
    EXPECT_FALSE(com.HasObject());
    int done = 0;
    // The handler sits on the wrapper's Events rather than on one object. The object made after
    // Disconnect therefore still raises into it, and the Done scripted for ListDir brings done to
    // 1.
    com.Events.OnDone = [&done](int32_t, const std::string&) { ++done; };
    com.SetPort(990);
    EXPECT_EQ(fake->Created, 1);
    com.Disconnect();
    EXPECT_EQ(fake->Destroyed, 1);
    // A fresh object with the component's defaults, handlers still attached.
    EXPECT_EQ(com.Port(), 21);
    EXPECT_EQ(fake->Created, 2);
    TFakeReaction listed;
    listed.Events = {Done(0, "")};
    fake->AddReaction("ListDir", listed);
    com.ListDir();
    EXPECT_EQ(done, 1);
}

TEST(FtpXferComTest, ComponentErrorsReachTheCaller) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    TFakeReaction fail;
    // The fake raises no events for this Connect and then throws EFtpXferError with code 530,
    // which reaches the caller through the wrapper with Code intact.
    fail.ErrorCode = 530;
    fake->AddReaction("Connect", fail);
    try {
        com.Connect("h", 21, 0);
        FAIL() << "no error";
    } catch (const ftpxfer::EFtpXferError& e) {
        EXPECT_EQ(e.Code, 530);
    }
    // A factory that fails (the component cannot be made) fails the use.
    TFtpXferCom broken(
        queue,
        [](platform::TMessageQueue&, const ftpxfer::TFtpXferEvents&) -> std::unique_ptr<ftpxfer::IFtpXfer> {
            throw ftpxfer::EFtpXferError(-1, "no");
        });
    // Constructing broken did not call the throwing factory; the first use that needs an object
    // does, so the error surfaces on this property set.
    EXPECT_THROW(broken.SetHostname("x"), ftpxfer::EFtpXferError);
}

TEST(FtpXferComTest, ClosedWrapperReadsEmptyAndMakesNothing) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    com.SetHostname("h");
    // After Close, reads give empty or zero values without making an object, Abort does nothing
    // and operations throw, so Created stays at the one object SetHostname made and Close
    // released.
    com.Close();
    EXPECT_EQ(com.Hostname(), "");
    EXPECT_EQ(com.Port(), 0);
    com.Abort();
    EXPECT_THROW(com.ListDir(), ftpxfer::EFtpXferError);
    EXPECT_EQ(fake->Created, 1);
    EXPECT_EQ(fake->Destroyed, 1);
}

TEST(FtpXferComTest, AbortWithoutAnObjectDoesNothing) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    // Abort only acts on an existing object and never calls the factory.
    com.Abort();
    EXPECT_EQ(fake->Created, 0);
}

// Releasing says good-bye to the server first (QUIT); a frozen server must not hold the release out
// of reach of Cancel: Abort gets to the object being released.
TEST(FtpXferComTest, AbortReachesTheObjectBeingReleased) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    // Forces an object into being so Disconnect has something to release.
    com.SetPort(21);
    TFakeReaction frozen;
    // The fake's Disconnect blocks until Abort is called, standing for a server that never
    // answers.
    frozen.WaitForAbort = true;
    fake->AddReaction("Disconnect", frozen);
    std::atomic<bool> released{false};
    // Aborts every 20 ms because early calls may land before Disconnect has started; the loop ends
    // only once Disconnect has returned.
    std::thread canceller([&] {
        while (!released) {
            com.Abort();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    com.Disconnect();
    released = true;
    canceller.join();
    // Disconnect reached the object exactly once, at least one Abort reached it while it blocked,
    // and it was still destroyed.
    EXPECT_EQ(fake->CallsStartingWith("Disconnect()").size(), 1u);
    EXPECT_FALSE(fake->CallsStartingWith("Abort()").empty());
    EXPECT_EQ(fake->Destroyed, 1);
}

TEST(FtpXferComTest, OtherThreadReadsWhileTheOwnerReleases) {
    platform::TMessageQueue queue;
    auto fake = std::make_shared<TFakeFtpState>();
    TFtpXferCom com(queue, FakeXferFactory(fake));
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            com.Hostname();
            com.TransferRate();
            com.Abort();
        }
    });
    // Three hundred make-and-release rounds race a reader whose reads can themselves make objects
    // and whose Abort may hit one being released.
    for (int i = 0; i < 300; ++i) {
        com.SetHostname("host" + std::to_string(i));
        com.Disconnect();
    }
    stop = true;
    reader.join();
    // Close releases any object the reader's reads made after the last Disconnect, so the counts
    // can match exactly.
    com.Close();
    EXPECT_EQ(fake->Created, fake->Destroyed);
}

}  // namespace
}  // namespace brannoc::test
