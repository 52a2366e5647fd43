// tempo_filter_probe: tells whether libavfilter is mapped into the process before and after
// two threads open their first time-stretching filters at once. Standard output:
//   before: mapped|unmapped
//   open: ok|<error>          (one line per thread, in thread order)
//   after: mapped|unmapped
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/TempoFilter.h"

namespace {

const char* mapping() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libavfilter.so") != std::string::npos) return "mapped";
    }
    return "unmapped";
}

}  // namespace

int main() {
    std::cout << "before: " << mapping() << "\n";
    platform::TempoFilter filters[2];
    std::string results[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&filters, &results, i] {
            results[i] = filters[i].open({48000, 2, 16}, 1.5) ? "ok" : filters[i].error();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) std::cout << "open: " << result << "\n";
    std::cout << "after: " << mapping() << "\n";
    return 0;
}
