// bench/startup_bench.cpp
//
// Start-up to exit of the example application (the runtime with its
// appended image: load, link, build the built-in classes, fire Run, print
// one line, shut down) against a C program that prints the same line, both
// started the same way (through the emulator when the build uses one), with
// standard output thrown away. The ratio of the two times is the figure to
// watch.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the program to its end; false when it could not be started or failed.
bool run_once(std::vector<std::string> const& command)
{
    std::vector<char*> argv;
    for (std::string const& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int const started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> command_for(char const* program)
{
    std::vector<std::string> command;
    std::string const emulator = TALVEX_BENCH_EMULATOR;
    if (!emulator.empty())
        command.push_back(emulator);
    command.push_back(program);
    return command;
}

void run_program(benchmark::State& state, char const* program)
{
    std::vector<std::string> const command = command_for(program);
    for (auto _ : state) {
        if (!run_once(command)) {
            state.SkipWithError("the program did not run to a successful end");
            return;
        }
    }
}

void BM_HelloApplicationStartToExit(benchmark::State& state) { run_program(state, TALVEX_HELLO_APP); }
void BM_CBaselineStartToExit(benchmark::State& state) { run_program(state, TALVEX_HELLO_BASELINE); }

} // namespace

BENCHMARK(BM_HelloApplicationStartToExit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CBaselineStartToExit)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
