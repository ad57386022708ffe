// What the programs and tools load at their start: ICU (and the shared C++ runtime it
// brings) is opened only by the text that needs it, never bound at the start, because
// binding it made every tool's whole run half again as long (the route tool's query 84
// ms of CPU where it took 51).
#include <gtest/gtest.h>

#include "tests/programs/program_run.h"
#include "tests/support/temp_root.h"
#include "tests/support/tool_run.h"

namespace programs_test {
namespace {

TEST(LinkingTest, NoProgramOrToolBindsIcuAtItsStart) {
    testing_support::TempRoots temp;
    for (const char* file :
         {"pathlumeVGA.exe", "pathlumeQVGA.exe", "pathlumePhone.exe", "mapferry.exe", "route",
          "geocode", "mapstat", "render", "gpslog", "devroot", "discmaker", "mkmaps", "voicegen",
          "cabinstall", "launcher.exe", "portscout.exe"}) {
        SCOPED_TRACE(file);
        const fs::path binary = BinFolder() / file;
        ASSERT_TRUE(fs::exists(binary));
        const testing_support::ToolRun run =
            testing_support::RunTool("readelf", "-d " + Quoted(binary), temp.base());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_NE(run.out.find("(NEEDED)"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("libicu"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace programs_test
