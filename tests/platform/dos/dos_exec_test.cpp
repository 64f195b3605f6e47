// Run command: the interpreter chosen from the environment, its arguments, its exit status
// and the directory it starts in.
#include "platform/dos/dos.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// An interpreter that writes its arguments into args.txt in the directory it starts in and
// ends with status 7.
void write_interpreter(const TempDrive& drive) {
    drive.write_file("shell.sh", "#!/bin/sh\necho \"$#:$*\" > args.txt\nexit 7\n");
    chmod(drive.host("shell.sh").c_str(), 0755);
}

struct ExecCase {
    const char* what;
    const char* variable; // COMSPEC or SHELL names the interpreter
    const char* line;
    const char* args;
};

void PrintTo(const ExecCase& c, std::ostream* os) {
    *os << c.what;
}

class RunCommand : public ::testing::TestWithParam<ExecCase> {};

TEST_P(RunCommand, ThroughTheInterpreter) {
    TempDrive drive;
    write_interpreter(drive);
    drive.make_dir("work");
    ASSERT_EQ(dos_change_dir("work"), 0);
    unsetenv("COMSPEC");
    unsetenv("SHELL");
    const ExecCase& c = GetParam();
    setenv(c.variable, drive.host("shell.sh").c_str(), 1);
    EXPECT_EQ(dos_exec(c.line), 7);
    EXPECT_EQ(drive.read_file("work/args.txt"), c.args);
}

const ExecCase exec_cases[] = {
    {"line_through_dash_c", "COMSPEC", "echo hi", "2:-c echo hi\n"},
    {"command_starts_it_interactive", "COMSPEC", "command", "0:\n"},
    {"command_in_capitals", "COMSPEC", "COMMAND", "0:\n"},
    {"shell_when_no_comspec", "SHELL", "dir", "2:-c dir\n"},
};

INSTANTIATE_TEST_SUITE_P(Exec, RunCommand, ::testing::ValuesIn(exec_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RunCommand, StatusOfTheLine) {
    TempDrive drive;
    setenv("COMSPEC", "/bin/sh", 1);
    EXPECT_EQ(dos_exec("exit 3"), 3);
    EXPECT_EQ(dos_exec("pwd > here.txt"), 0);
    EXPECT_EQ(drive.read_file("here.txt"), drive.root() + "\n");
}

TEST(RunCommand, MissingInterpreterFails) {
    TempDrive drive;
    setenv("COMSPEC", drive.host("none").c_str(), 1);
    EXPECT_EQ(dos_exec("echo hi"), -1);
}
} // namespace
