#pragma once
// The Ethernet test: echo requests to four hosts, at least two must answer
// for a PASS; fewer give a WARNING, never a failure. The first host is the
// update server, which the production network is expected to block.
#include <string>
#include <string_view>
#include <vector>

// The host part of a URL ("https://user@host:8443/path" -> "host",
// "http://[::1]:80/" -> "::1"); empty when there is none.
std::string eth_urlHost(std::string_view url);

// The four targets: the host of the shared configuration's update address,
// then the three of its "productionEthernetTargets" array (three public web
// sites when the key is missing or does not hold three names).
std::vector<std::string> eth_targetNames(std::string_view configText);

// The test on names (the first is the update server). False only when the
// engine could not set itself up.
bool TEST_eth_execute(const std::vector<std::string> &names);
