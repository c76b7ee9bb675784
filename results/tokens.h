// Submitter tokens: random, shown once, kept only as their SHA-256 hash.
#pragma once

#include <string>

namespace results {

std::string new_token();                          // 32 random bytes, as 64 hex digits
std::string token_hash(const std::string &token);  // SHA-256, as 64 hex digits

}  // namespace results
