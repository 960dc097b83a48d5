// The include half of the layer check (CMakeLists.txt): a header is only
// declarations, so a lower layer that includes a higher one's header and
// calls nothing links, and only this finds it.  Run by the build before any
// layer is compiled; fails the build on
//
// - an include of a layer that is not below the including file's layer;
// - an include of a folder no product file may include (the tests');
// - an include cycle between stems (a stem is a header and its .cc), in a
//   layer or across layers.
//
//   include_check SOURCE_ROOT LAYERS_FILE [STAMP]
//
// LAYERS_FILE has a line a layer, lowest first: its folder, then the
// folders it links directly (the layers below those are below it too).  A
// line `known-cycle STEM...` names a cycle that is known and left to its
// folder: it is reported without failing the check; a line `no-include
// FOLDER...` names folders outside the layers that no layer may include.
// A layer's files are the .h and .cc files in its folder and every
// subfolder that is not a layer of its own, its tests (*_test.cc) left
// out: the test binary links every layer.  Includes are
// read from `#include "..."` and `#include <...>` lines, relative to the
// source root or to the including file; an include of a file outside every
// layer (the system's, gtest's, the test helpers') is not looked at.  On
// success STAMP is written, for the build to know the check is up to date.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string dir;
  std::vector<std::string> links;  // the folders it links directly
  std::set<std::string> below;     // every layer below it
};

struct Include {
  int line;
  std::string path;  // relative to the source root
};

using StemSet = std::set<std::string>;

struct LayersFile {
  std::vector<Layer> layers;
  std::vector<StemSet> known_cycles;
  std::vector<std::string> no_include;
};

bool ReadLayers(const std::string& file, LayersFile& read) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Layer layer;
    if (!(words >> layer.dir)) continue;
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    if (layer.dir == "known-cycle") {
      read.known_cycles.emplace_back(rest.begin(), rest.end());
      continue;
    }
    if (layer.dir == "no-include") {
      read.no_include.insert(read.no_include.end(), rest.begin(), rest.end());
      continue;
    }
    layer.links = rest;
    read.layers.push_back(layer);
  }
  return true;
}

// Every layer's `below`, from the lines above it.
bool CloseBelow(std::vector<Layer>& layers) {
  std::map<std::string, const Layer*> seen;
  for (Layer& layer : layers) {
    for (const std::string& link : layer.links) {
      auto at = seen.find(link);
      if (at == seen.end()) {
        std::fprintf(stderr,
                     "include_check: layer %s links %s, which is not a layer "
                     "listed before it\n",
                     layer.dir.c_str(), link.c_str());
        return false;
      }
      layer.below.insert(link);
      layer.below.insert(at->second->below.begin(), at->second->below.end());
    }
    seen[layer.dir] = &layer;
  }
  return true;
}

bool IsProductFile(const fs::path& p) {
  std::string name = p.filename().string();
  std::string ext = p.extension().string();
  if (ext != ".h" && ext != ".cc") return false;
  return !(name.size() > 8 && name.ends_with("_test.cc"));
}

// The file named by an `#include "..."` or `#include <...>` line, "" on
// any other line.  Read by hand: std::regex under the sanitizers draws a
// false -Wmaybe-uninitialized from the standard library's own code.
std::string IncludedName(const std::string& line) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) {
    return "";
  }
  std::size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
  if (end == std::string::npos || end == at + 1) return "";
  return line.substr(at + 1, end - at - 1);
}

std::vector<Include> ReadIncludes(const fs::path& root, const fs::path& file,
                                  const std::string& relative) {
  std::vector<Include> found;
  std::ifstream in(file);
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    std::string name = IncludedName(text);
    if (name.empty()) continue;
    fs::path named = name;
    // The source root first, as the compiler's -I does; then the including
    // file's own folder.
    fs::path path = named.lexically_normal();
    if (!fs::exists(root / path)) {
      fs::path beside =
          (fs::path(relative).parent_path() / named).lexically_normal();
      if (fs::exists(root / beside)) path = beside;
    }
    found.push_back({number, path.generic_string()});
  }
  return found;
}

// The layer a file belongs to: the deepest layer folder that holds it, in
// whatever subfolder; nullptr outside every layer.
const Layer* LayerOf(const std::map<std::string, const Layer*>& layer_of_dir,
                     const std::string& path) {
  for (fs::path dir = fs::path(path).parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    auto at = layer_of_dir.find(dir.generic_string());
    if (at != layer_of_dir.end()) return at->second;
  }
  return nullptr;
}

bool IsUnder(const std::string& path, const std::string& dir) {
  return path.size() > dir.size() && path.starts_with(dir) &&
         path[dir.size()] == '/';
}

std::string StemOf(const std::string& path) {
  return fs::path(path).replace_extension().generic_string();
}

// Depth first over the stems; a stem met again while it is on the path
// closes a cycle.
class CycleFinder {
 public:
  CycleFinder(const std::map<std::string, std::set<std::string>>& graph,
              const std::vector<StemSet>& known)
      : graph_(graph), known_(known) {}

  /// The cycles found, the known ones left out.
  int Report() {
    for (const auto& [stem, edges] : graph_) Visit(stem);
    return cycles_;
  }
  int KnownCycles() const { return known_cycles_; }

 private:
  void Visit(const std::string& stem) {
    if (done_.count(stem)) return;
    auto on = std::find(path_.begin(), path_.end(), stem);
    if (on != path_.end()) {
      std::string text;
      for (auto it = on; it != path_.end(); ++it) text += *it + " -> ";
      StemSet stems(on, path_.end());
      bool known = std::any_of(known_.begin(), known_.end(),
                               [&](const StemSet& k) { return k == stems; });
      std::fprintf(
          stderr, "include_check: %s: %s%s\n",
          known ? "known include cycle, left to its folder" : "include cycle",
          text.c_str(), stem.c_str());
      ++(known ? known_cycles_ : cycles_);
      return;
    }
    path_.push_back(stem);
    auto edges = graph_.find(stem);
    if (edges != graph_.end()) {
      for (const std::string& next : edges->second) Visit(next);
    }
    path_.pop_back();
    done_.insert(stem);
  }

  const std::map<std::string, std::set<std::string>>& graph_;
  const std::vector<StemSet>& known_;
  std::vector<std::string> path_;
  std::set<std::string> done_;
  int cycles_ = 0;
  int known_cycles_ = 0;
};

int Check(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr,
                 "usage: include_check SOURCE_ROOT LAYERS_FILE [STAMP]\n");
    return 2;
  }
  const fs::path root = argv[1];
  LayersFile read;
  if (!ReadLayers(argv[2], read)) {
    std::fprintf(stderr, "include_check: cannot read %s\n", argv[2]);
    return 2;
  }
  std::vector<Layer>& layers = read.layers;
  if (!CloseBelow(layers)) return 2;
  std::map<std::string, const Layer*> layer_of_dir;
  for (const Layer& layer : layers) layer_of_dir[layer.dir] = &layer;

  int upward = 0;
  int forbidden = 0;
  std::size_t files = 0;
  std::map<std::string, std::set<std::string>> graph;
  for (const Layer& layer : layers) {
    std::error_code error;
    std::vector<std::string> sources;  // relative to the source root
    for (const auto& entry :
         fs::recursive_directory_iterator(root / layer.dir, error)) {
      if (!entry.is_regular_file() || !IsProductFile(entry.path())) continue;
      std::string relative =
          entry.path().lexically_relative(root).generic_string();
      // A subfolder that is a layer of its own is read as that layer.
      if (LayerOf(layer_of_dir, relative) == &layer) {
        sources.push_back(relative);
      }
    }
    if (error) {
      std::fprintf(stderr, "include_check: cannot read %s: %s\n",
                   layer.dir.c_str(), error.message().c_str());
      return 2;
    }
    std::sort(sources.begin(), sources.end());
    for (const std::string& relative : sources) {
      ++files;
      graph[StemOf(relative)];
      for (const Include& inc : ReadIncludes(root, root / relative, relative)) {
        for (const std::string& dir : read.no_include) {
          if (!IsUnder(inc.path, dir)) continue;
          std::fprintf(stderr,
                       "%s:%d: include_check: %s includes %s, of %s/, which "
                       "no product file may include\n",
                       relative.c_str(), inc.line, layer.dir.c_str(),
                       inc.path.c_str(), dir.c_str());
          ++forbidden;
        }
        const Layer* target = LayerOf(layer_of_dir, inc.path);
        if (target == nullptr) continue;  // not a layer's file
        if (target != &layer && !layer.below.count(target->dir)) {
          std::fprintf(stderr,
                       "%s:%d: include_check: %s includes %s, of layer %s, "
                       "which is not below it\n",
                       relative.c_str(), inc.line, layer.dir.c_str(),
                       inc.path.c_str(), target->dir.c_str());
          ++upward;
        }
        if (IsProductFile(inc.path) && StemOf(inc.path) != StemOf(relative)) {
          graph[StemOf(relative)].insert(StemOf(inc.path));
        }
      }
    }
  }
  CycleFinder finder(graph, read.known_cycles);
  int cycles = finder.Report();
  if (upward > 0 || forbidden > 0 || cycles > 0) {
    std::fprintf(stderr,
                 "include_check: %d upward include(s), %d of a folder no "
                 "product file may include, %d include cycle(s)\n",
                 upward, forbidden, cycles);
    return 1;
  }
  std::printf(
      "include_check: %zu files in %zu layers: no upward include, no cycle "
      "among %zu stems",
      files, layers.size(), graph.size());
  if (finder.KnownCycles() > 0)
    std::printf(" but %d known", finder.KnownCycles());
  std::printf("\n");
  if (argc == 4) {
    std::ofstream stamp(argv[3]);
    stamp << "ok\n";
    if (!stamp) return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file that cannot be read (a directory walk that fails) is a failed
  // check, with its reason, not an abort.
  try {
    return Check(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "include_check: %s\n", e.what());
    return 2;
  }
}
