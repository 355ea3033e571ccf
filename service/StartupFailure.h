// The words for a connection that the start-up could not make. The window and the headless
// program both use them, so that a desktop session's journal and a server's log say the same.
#pragma once

#include <exception>
#include <string>

// "cannot sign on to the mail system: <the mail system's code and text>"
std::string SignOnFailureText(const std::exception& e);

// "cannot open the data source (<connect string>): <why>"; why is what the driver manager or the
// driver said (DescribeError of its failure), or what stopped the attempt.
std::string OpenFailureText(const std::string& connect, const std::string& why);
