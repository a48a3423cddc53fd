// Input the page sent that cannot be acted on: the HTTP status to answer
// with (4xx) and a one-line reason.
#pragma once

#include <stdexcept>
#include <string>

namespace gaugehost {

class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string &reason) : std::runtime_error(reason), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace gaugehost
