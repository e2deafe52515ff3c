/*
 * Reads the broker's ports and control identity from the fixture values, and points this process
 * at that broker through an environment variable that child processes inherit.
 */
#include "tests/support/broker.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/peer_process.h"
#include "tests/support/test_env.h"

namespace vanetest {

BrokerFixture Broker(const std::string& prefix)
{
    BrokerFixture broker;
    broker.port = std::atoi(FixtureValue(prefix + "_PORT").c_str());
    broker.controlPort = std::atoi(FixtureValue(prefix + "_CONTROL_PORT").c_str());
    broker.controlUser = FixtureValue(prefix + "_CTL_USER");
    broker.controlPassword = FixtureValue(prefix + "_CTL_PASSWORD");
    return broker;
}

void UseBroker(const BrokerFixture& broker)
{
    _putenv(("VANE_MQTT_BROKER=127.0.0.1:" + std::to_string(broker.port)).c_str());
}

// An empty value makes _putenv remove the variable.
void UseNoBroker() { _putenv("VANE_MQTT_BROKER="); }

std::string ControlBroker(const BrokerFixture& broker, const std::string& action)
{
    return HttpGet(broker.controlPort, action);
}

// The port is checked first, as a value that is no number becomes 0 in Broker.
void SetUpBroker(BrokerFixture& broker)
{
    broker = Broker();
    ASSERT_GT(broker.port, 0) << "no broker from the fixture step";
    UseBroker(broker);
    ASSERT_EQ(ControlBroker(broker, "/start"), "ok");
}

}  // namespace vanetest
