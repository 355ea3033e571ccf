// The words of a contained failure, as the observer prints them: the SQL state and the driver's
// text for the store, the mail system's code and text for the mail controls.
#pragma once

#include <exception>
#include <string>

std::string DescribeError(const std::exception& e);
