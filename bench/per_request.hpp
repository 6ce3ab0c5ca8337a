#pragma once
// A console reporter that also keeps, for each benchmark, the time per
// request of every repetition (real time over the iterations and the
// "requests" counter), and answers their median: other work on the machine
// slows some repetitions.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench_report {

class PerRequest : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            auto requests = run.counters.find("requests");
            if (requests == run.counters.end() || requests->second.value <= 0) continue;
            per_request_ms_[run.run_name.function_name].push_back(
                run.real_accumulated_time * 1000.0 / static_cast<double>(run.iterations) / requests->second.value);
        }
    }

    // 0 for a benchmark that did not run.
    double median_ms(const std::string& name) const {
        auto found = per_request_ms_.find(name);
        if (found == per_request_ms_.end() || found->second.empty()) return 0.0;
        auto values = found->second;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::size_t repetitions() const { return per_request_ms_.empty() ? 0 : per_request_ms_.begin()->second.size(); }

private:
    std::map<std::string, std::vector<double>> per_request_ms_;
};

// The main of a benchmark with a test bed: the bed is set up once (a failure
// ends with 1), the benchmarks chosen on the command line run, `print` gets
// the report while the bed still stands.
template <class Bed, class Print> int run_with(std::unique_ptr<Bed>& bed, int argc, char** argv, Print print) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        bed = std::make_unique<Bed>();
    } catch (const std::exception& error) {
        std::cerr << "cannot set up the benchmark: " << error.what() << "\n";
        return 1;
    }
    PerRequest report;
    benchmark::RunSpecifiedBenchmarks(&report);
    print(report);
    bed.reset();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_report
