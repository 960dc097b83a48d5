/*
 * Makes the result for a failure that has no screen text of its own, and ends the program for a
 * failed result according to its ending.
 */
#include "catalog/catalog_result.h"

#include "platform/tty/console.h"
#include "report/fatal.h"

namespace catalog {

CatalogResult CatalogFailure(dos::Error err, runtime::SourcePlace where) {
  return {err, CatalogResult::Ending::kRunError, where};
}

void EndOnCatalogFailure(const CatalogResult& result) {
  if (result.ok()) return;
  switch (result.ending) {
    case CatalogResult::Ending::kRunError:
      break;
    case CatalogResult::Ending::kNoCatalog:
      report::FatalErrorOnScreen(
          result.error, {"Description file not found during DeleteLine.",
                         "Program Terminated."});
    case CatalogResult::Ending::kNoTemporaryFile:
      report::FatalErrorOnScreen(
          result.error, {"Error creating temporary file. Program terminated."});
    case CatalogResult::Ending::kNotReplaced:
      console::WriteLn("DESCRIPT.ION cannot be erased.");
      console::ReadKey();
      // Goes on to the run-time error below, so this ending shows its line, waits for a key and
      // then still reports the error.
      break;
  }
  report::FatalRunError(result.error, {}, result.where);
}

}  // namespace catalog
