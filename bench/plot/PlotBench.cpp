// Drawing costs of the figure model: images cost the displayed pixels, not the
// grid's; a detection figure (three curves, axes, legends) per drawing.
#include "plot/Figure.h"
#include "trace/TraceStream.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Counts what would be drawn, so the figure's own work is what is measured.
class CountingContext : public DrawContext {
public:
    TextSize GetTextExtent(const std::string& text) override {
        return {6 * static_cast<int>(text.size()), font().height};
    }
    void Ellipse(int, int, int, int) override { ++shapes; }
    void Rectangle(int, int, int, int) override { ++shapes; }
    void SetPixel(int, int, Colour) override { ++pixels; }
    void DrawBitmap(int, int, int width, int height, const Colour* block) override {
        pixels += static_cast<long>(width) * height;
        benchmark::DoNotOptimize(block[0]);
    }
    long pixels = 0;
    long shapes = 0;
    long lines = 0;

protected:
    void DrawLine(int, int, int, int) override { ++lines; }
    void DrawText(int, int, const std::string&, unsigned) override {}
};

void BM_MapDrawing(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const int window = static_cast<int>(state.range(1));
    byte_matrix grid(side, side);
    for (int i = 0; i < side * side; ++i) grid[i] = static_cast<unsigned char>(i % 251);
    matrix map(256, 1);
    for (int b = 0; b < 256; ++b) map(b + 1, 1) = 256 * b + 40;
    Figure fig(nullptr, 1);
    fig.ShowImage(grid, map);
    fig.Resize(window, window, 0, 0);
    // Each image drawing writes its size to trace_out; keep it out of the
    // current folder.
    trace_out.open("/dev/null");
    CountingContext context;
    for (auto _ : state) fig.Draw(context, 2047, 1535);
    trace_out.close();
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(context.pixels), benchmark::Counter::kIsRate);
}
// A 4000 x 4000 grid shown in 600 and in 1500 pixels; a 500 x 500 grid enlarged.
BENCHMARK(BM_MapDrawing)->Args({4000, 600})->Args({4000, 1500})->Args({500, 1500})
    ->Unit(benchmark::kMillisecond);

void BM_DetectionFigure(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    matrix signal(n, 15);
    for (int i = 1; i <= n; ++i) {
        signal(i, 1) = i;
        signal(i, 2) = 0.2 + 0.5 * std::exp(-(i - n / 2.0) * (i - n / 2.0) / (n * n / 40.0));
        signal(i, 9) = signal(i, 2);
        signal(i, 11) = signal(i, 2);
    }
    Figure fig(nullptr, 1);
    fig.AddLegend("smooth", RGBColour(255, 0, 0));
    fig.AddLegend("data after gaps elimination", RGBColour(0, 255, 0));
    fig.PlotColumns(signal, 1, 11, RGBColour(255, 0, 0), '-');
    fig.PlotColumns(signal, 1, 9, RGBColour(0, 255, 0), '-');
    fig.PlotColumns(signal, 1, 2, RGBColour(255, 255, 255), '-');
    CountingContext context;
    for (auto _ : state) {
        fig.Resize(960, 600, 0, 0);
        fig.Draw(context, 2047, 1535);
    }
    state.counters["figures/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectionFigure)->Arg(36)->Arg(365)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
