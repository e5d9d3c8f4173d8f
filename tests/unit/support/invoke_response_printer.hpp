/*
 * Prints a response as its kind and data when an assertion fails.
 */
#pragma once
// Readable gtest output for InvokeResponse comparisons.

#include <ostream>

#include "bridge/call/invoke.hpp"

namespace zunelo::bridge {

// Found by argument-dependent lookup, so it must stay in InvokeResponse's namespace.
inline void PrintTo(const InvokeResponse& r, std::ostream* os) {
  const char* kind = r.kind == InvokeResponse::Kind::Json    ? "json"
                     : r.kind == InvokeResponse::Kind::Bytes ? "bytes"
                                                             : "error";
  *os << kind << " " << r.data;
}

}  // namespace zunelo::bridge
