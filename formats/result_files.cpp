// The output files of a merge held in memory, for the library's callers.
#include <memory>
#include <string_view>

#include "formats/text_output.hpp"
#include "formats/time_columns.hpp"
#include "navsplice/formats.hpp"
#include "textio/replaced_file.hpp"

namespace navsplice {
namespace {

// Bytes gathered in memory and written in large pieces.
class ReplacedFileSink final : public OutputSink {
 public:
  explicit ReplacedFileSink(const std::string& path) : file_(path) {}
  void begin() override {}
  void write(std::string_view bytes, bool /*deferred*/) override {
    buffer_.append(bytes);
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Writes out what is gathered and closes the file.
  void finish() {
    flush();
    file_.finish();
  }
  void putInPlace() { file_.putInPlace(); }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  void flush() {
    file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  textio::ReplacedFile file_;
  std::string buffer_;
};

// Folders "out" and "out/" both give "out/a.csv" for "a.csv"; an empty folder leaves the bare
// name.
std::string pathIn(const std::string& folder, const std::string& fileName) {
  if (folder.empty()) return fileName;
  return folder + (folder.ends_with('/') ? "" : "/") + fileName;
}

const OutputFormat& formatNamed(const std::string& name, const OutputSettings& settings) {
  const OutputFormat* format = findOutputFormat(name);
  if (format == nullptr) throw Error("unknown output format '" + name + "'");
  if (format->needsDate && !formats::dayWillBeKnown(settings)) {
    throw Error("the output format '" + name + "' needs the date the hours count from");
  }
  return *format;
}

}  // namespace

std::vector<std::string> writeOutputFiles(const SpliceResult& result, const std::string& folder,
                                          const std::string& name,
                                          std::span<const std::string> formats,
                                          const OutputSettings& settings) {
  if (name.empty() || name.find('/') != std::string::npos) {
    throw Error("an output name must be a file name without a folder: '" + name + "'");
  }
  std::vector<const OutputFormat*> chosen;
  for (const std::string& format : formats) chosen.push_back(&formatNamed(format, settings));
  if (settings.date) formats::UtcClock{*settings.date};  // a day that does not exist is refused here

  std::vector<std::unique_ptr<ReplacedFileSink>> sinks;
  std::vector<OutputSink*> files;
  std::vector<std::string> paths;
  for (const OutputFormat* format : chosen) {
    for (std::string_view suffix : format->suffixes) {
      paths.push_back(pathIn(folder, name + std::string(suffix)));
      sinks.push_back(std::make_unique<ReplacedFileSink>(paths.back()));
      files.push_back(sinks.back().get());
    }
  }
  const TrackView smoothed = result.smoothedDifferences;
  const MergedRows rows(result.merged, smoothed, result.gaps);
  const std::vector<std::unique_ptr<OutputWriter>> writers =
      makeOutputWriters(chosen, settings, files);
  for (const auto& writer : writers) {
    writer->matched(result.matchedEgi, result.rawDifferences, false);
  }
  for (const auto& writer : writers) writer->merged(rows, result.gaps, result.summary);
  // Every file finished before the first goes in place: a failure of any
  // leaves every former file as it was (the sinks remove their temporary
  // files as they go).
  for (const auto& sink : sinks) sink->finish();
  for (const auto& sink : sinks) sink->putInPlace();
  return paths;
}

}  // namespace navsplice
