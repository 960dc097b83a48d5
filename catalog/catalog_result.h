#pragma once
// What a change of the catalog came to, and how the program ends for a
// failed one where the caller has no plan of its own.

#include <cstdint>

#include "platform/core/dos.h"
#include "platform/core/runtime.h"

namespace catalog {

/// kOk, or the error and how the program ends for it (EndOnCatalogFailure).
struct [[nodiscard]] CatalogResult {
  enum class Ending : std::uint8_t {
    kRunError,         // the run-time error, at `where`
    kNoCatalog,        // the catalog cannot be opened to take a line out
    kNoTemporaryFile,  // DESCRIPT.@#! cannot be made
    kNotReplaced,      // the copy cannot be put in the catalog's place
  };
  CatalogResult(dos::Error e = dos::kOk, Ending how = Ending::kRunError,
                runtime::SourcePlace at = runtime::SourcePlace::current())
      : error(e), ending(how), where(at) {}
  bool ok() const { return error == dos::kOk; }

  dos::Error error;
  Ending ending;
  runtime::SourcePlace where;
};

/// A failure of catalog work that ends in the run-time error at the
/// caller's place.
CatalogResult CatalogFailure(
    dos::Error err,
    runtime::SourcePlace where = runtime::SourcePlace::current());

/// Ends the program for a failed `result` with the lines of its ending;
/// returns when it is kOk.
void EndOnCatalogFailure(const CatalogResult& result);

}  // namespace catalog
