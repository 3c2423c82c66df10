// A stand-in for TefStation in the loader's tests, copied into a test's install folder under the
// name "TefStation". Everything it does is read from or written to files beside it:
//   VERSION   its content is printed on the standard output ("version=<content>")
//   codes.txt one exit code per line, the n-th run taking the n-th line (the last line repeats);
//             "hang" keeps it running until it is ended (at most 60 seconds)
//   runs.txt  one line per run is appended: "<pid> version=<content> args=<arguments>"
// It also writes one line to its error output.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> readLines(const fs::path &path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string version = readFile(folder / "VERSION");
    const std::size_t run = readLines(folder / "runs.txt").size();

    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    {
        std::ofstream runs(folder / "runs.txt", std::ios::app);
        runs << ::getpid() << " version=" << version << " args=" << arguments << "\n";
    }

    std::cout << "version=" << version << std::endl;
    std::cerr << "fake station error output" << std::endl;

    const std::vector<std::string> codes = readLines(folder / "codes.txt");
    const std::string code = codes.empty() ? "0" : codes[std::min(run, codes.size() - 1)];
    if (code == "hang") {
        for (int second = 0; second < 60; ++second)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        return 0;
    }
    return std::atoi(code.c_str());
}
