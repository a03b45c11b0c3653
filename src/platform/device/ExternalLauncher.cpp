#include "platform/device/ExternalLauncher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace veluna {

bool ExternalLauncher::launch(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return false;
    // Close-on-exec: a successful exec closes the write end, which the reader sees as end of file.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // Two forks: the middle process exits at once, so the helper is adopted by init and never
    // lingers as our zombie. The pipe reports an exec failure back to us.
    pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        pid_t grand = fork();
        if (grand == 0) {
            setsid();
            execvp(args[0], args.data());
            char fail = 1;
            ssize_t ignored = write(fds[1], &fail, 1);
            (void)ignored;
            _exit(127);
        }
        _exit(grand < 0 ? 1 : 0);
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (started) {
        // Either a failure byte from the helper's process, or end of file after its exec.
        char buf = 0;
        ssize_t n = read(fds[0], &buf, 1);
        started = n <= 0;
    }
    close(fds[0]);
    return started;
}

} // namespace veluna
