// Which inputs of a parallel run wait for which.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/state.h"

namespace tilecast {

// Which inputs must wait for which, so that inputs that might meet (write a
// file of the same name, or one that the other reads) run in the order given,
// as one at a time runs them, and the later one is refused as it is then.
class InputOrder {
 public:
  InputOrder(const ConversionState& settings, const std::vector<std::string>& inputs);
  // True when input `i` may start, `finished` telling which inputs are done
  // and `first_unfinished` the first that is not.
  bool MayStart(std::size_t i, const std::vector<bool>& finished, std::size_t first_unfinished) const;

 private:
  // The names an input reads or whose stem its outputs take; false when one
  // of them is a link, whose other names are not known.
  bool TouchedNames(const ConversionState& settings, const std::string& input, std::vector<std::string>& names) const;
  // The stem of a name, however it is spelled: its folder's identity and its
  // own name without extension, in lower case.
  std::string StemKey(const std::string& name);

  std::vector<std::vector<std::size_t>> after_;  // earlier inputs each must wait for
  std::vector<bool> alone_;                       // waits for every earlier input, and every later one waits for it
  std::vector<std::optional<std::size_t>> last_alone_before_;
  std::map<std::string, std::string> folders_;  // folder text -> identity text
};

}  // namespace tilecast
