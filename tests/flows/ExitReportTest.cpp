// The end report leaves the app at exit: the loop stops in the turn that queues it, so the app
// must let it go out before the process ends (a script's last command, a closed window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "FlowRun.h"
#include "LocalServer.h"

using namespace flows;

namespace {

class ExitReport : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<LocalServer>(run.file(""));
        ASSERT_GT(server->port(), 0) << "veluna-server did not start";
        server->writeConfigs(run.file("configs"));
    }

    FlowRun run;
    std::unique_ptr<LocalServer> server;
};

} // namespace

TEST_F(ExitReport, AScriptEndingInExitSendsEveryReport) {
    auto r = run.script("iphone5", "wait-for View 20000\ndeactivate\nactivate\nexit\n",
                        {"--config-dir", run.file("configs")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string reports = server->reports();
    EXPECT_EQ(countReports(reports, "Application Minimized"), 1) << reports;
    EXPECT_EQ(countReports(reports, "Application Maximized"), 1) << reports;
    EXPECT_EQ(countReports(reports, "Application End"), 1) << reports;
}

TEST_F(ExitReport, ClosingTheDesktopWindowSendsTheEndReport) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // The window is closed (the platform's quit request) once the session has started.
    auto r = run.run({"--device", "ipad2", "--data-dir", run.file("data"), "--config-dir",
                      run.file("configs"), "--quit-after", "4000"},
                     {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string reports = server->reports();
    EXPECT_EQ(countReports(reports, "Application End"), 1) << reports;
}
