#pragma once
// The signing step of the JWT bearer workflow: a JWT signed locally with the
// private key held in memory, from the run's assertion header and claims.

#include <string>

#include "error/result.hpp"
#include "steps/credentials.hpp"

namespace steps {

// Reads only the configuration, the private key and the time of the credentials.
error::Result<std::string, std::string> sign(const backchannel::Credentials& credentials);

}  // namespace steps
