// The error log's writer: a line lands only in a regular file, and nothing else named by the log's
// path can make it wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "linux/RegularFileAppend.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

TEST(RegularFileAppendTest, AppendsToARegularFileOrANewOne) {
    CurrentFolder folder;
    EXPECT_TRUE(AppendToRegularFile("LOG", "one\r\n"));
    EXPECT_TRUE(AppendToRegularFile("LOG", "two\r\n"));
    EXPECT_EQ(ReadWholeFile("LOG"), "one\r\ntwo\r\n");
    std::filesystem::create_symlink("LOG", "LINK");
    EXPECT_TRUE(AppendToRegularFile("LINK", "three\r\n"));
    EXPECT_EQ(ReadWholeFile("LOG"), "one\r\ntwo\r\nthree\r\n");
}

TEST(RegularFileAppendTest, AnythingButARegularFileIsLeftAloneAtOnce) {
    CurrentFolder folder;
    ASSERT_EQ(mkfifo("FIFO", 0600), 0);
    std::filesystem::create_symlink("FIFO", "LINK-TO-FIFO");
    std::filesystem::create_directory("FOLDER");
    std::filesystem::create_symlink("/dev/null", "LINK-TO-DEVICE");
    for (const char* path : {"FIFO", "LINK-TO-FIFO", "FOLDER", "LINK-TO-DEVICE", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(AppendToRegularFile(path, "ERROR\r\n"));
    }
    // A FIFO that someone reads: it is opened, seen for what it is, and gets nothing.
    const int reader = open("FIFO", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(AppendToRegularFile("LINK-TO-FIFO", "ERROR\r\n"));
    char byte = 0;
    EXPECT_EQ(read(reader, &byte, 1), 0);  // nothing was written, and no writer is left
    close(reader);
    EXPECT_TRUE(std::filesystem::is_directory("FOLDER"));
    EXPECT_TRUE(std::filesystem::is_empty("FOLDER"));
}

}  // namespace
}  // namespace marchfield::test
