#pragma once

// A private desktop session for a benchmark, started before Qt and stopped by
// its recorded process ids when the object goes (free of GoogleTest).

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test {

// Runs a program without a shell; gives its exit code and standard output.
inline std::pair<int, std::string> runProgram(const std::vector<std::string>& argv) {
    int out[2];
    if (::pipe(out) != 0) return {-1, {}};
    const pid_t pid = ::fork();
    if (pid < 0) return {-1, {}};
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

inline std::string executableDir() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, std::size_t(n));
    return exe.substr(0, exe.rfind('/'));
}

// The repository: VORLO_SOURCE_DIR, or the source directory that the build
// directory (the parent of this executable's folder) was configured from.
inline std::string sourceDir(const std::string& buildDir) {
    if (const char* dir = std::getenv("VORLO_SOURCE_DIR"); dir && *dir) return dir;
    std::ifstream cache(buildDir + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    return {};
}

// A private desktop session, stopped when this goes out of scope.
class Session {
public:
    bool start(const std::string& root, std::string& why) {
        script = root + "/scripts/session";
        if (::access(script.c_str(), X_OK) != 0) return fail(why, "no session script at " + script);
        char pattern[] = "/tmp/vorlo-bench.XXXXXX";
        if (!::mkdtemp(pattern)) return fail(why, "cannot make a temporary folder");
        dir = pattern;
        if (runProgram({script, "start", dir}).first != 0)
            return fail(why, "the desktop session did not start (see " + dir + "/logs)");
        started = true;
        // The session's environment replaces ours, so that Qt, libpulse and
        // the tools started later all see the private session only.
        const auto [code, env] = runProgram({script, "exec", dir, "--", "env", "-0"});
        if (code != 0) return fail(why, "cannot read the session's environment");
        ::clearenv();
        for (std::size_t at = 0; at < env.size();) {
            const std::size_t end = env.find('\0', at);
            const std::string entry = env.substr(at, end - at);
            if (const std::size_t eq = entry.find('='); eq != std::string::npos)
                ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return true;
    }
    const std::string& directory() const { return dir; }
    ~Session() {
        if (started && runProgram({script, "stop", dir}).first != 0)
            std::fprintf(stderr, "the benchmark session in %s did not stop cleanly\n", dir.c_str());
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }

private:
    static bool fail(std::string& why, const std::string& reason) {
        why = reason;
        return false;
    }
    std::string script, dir;
    bool started = false;
};

} // namespace test
