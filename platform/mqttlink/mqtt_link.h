// One MQTT connection of an SDK layer to the broker on loopback, over
// libmosquitto's threaded loop (MQTT 3.1.1, no TLS). The broker's address comes
// from the environment variable VANE_MQTT_BROKER ("host:port"); without it a
// layer works alone in its process and makes no link.
//
// The sink is called on libmosquitto's network thread: it must only hand the
// event over (to the layer's task thread) and never take the layer's lock.
// After Close returns the sink is not called again.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

struct mosquitto;
struct mosquitto_message;

class IMqttLinkSink {
public:
    virtual ~IMqttLinkSink() = default;
    // The broker's answer to a connect: 0 accepted, 4 bad user name or
    // password, 5 not authorised, other codes refused.
    virtual void OnLinkConnected(int connackCode) = 0;
    // The connection ended; `expected` when Close or Disconnect asked for it.
    virtual void OnLinkDisconnected(bool expected) = 0;
    virtual void OnLinkMessage(const std::string& topic, const std::string& payload, bool retained) = 0;
    virtual void OnLinkSubscribed(int mid, bool granted) = 0;
    virtual void OnLinkPublished(int mid) = 0;
};

struct MqttLinkOptions {
    std::string host;
    int port = 0;
    // The broker closes an older connection that used the same id, so a
    // layer's id must be one nobody else can know: NewSessionClientId.
    std::string clientId;
    std::string username;
    std::string password;
    std::string willTopic;  // empty: no last will
    std::string willPayload;
    bool willRetain = false;
    int keepAliveS = 10;
};

// The broker configured for this process; false when none is (alone mode).
bool GetBrokerAddress(std::string& host, int& port);

// A client id for one session that nobody else can guess or derive: `prefix`,
// "-" and 128 bits of the system's random generator as 32 hex digits. Empty
// when the generator fails (the caller then makes no connection).
std::string NewSessionClientId(const std::string& prefix);

// True when `level` may be one level of a topic: 1..64 bytes, no "/", "+",
// "#" or control characters.
bool IsTopicLevel(const std::string& level);

class CMqttLink {
public:
    explicit CMqttLink(IMqttLinkSink* sink);
    ~CMqttLink();
    CMqttLink(const CMqttLink&) = delete;
    CMqttLink& operator=(const CMqttLink&) = delete;

    // Starts connecting in the background; the outcome comes through the sink.
    // After an unexpected loss libmosquitto reconnects by itself.
    bool Open(const MqttLinkOptions& options);
    // Ends the connection and the network thread (no will is sent).
    void Close();
    // Closes and then connects again with the same options (a simulated drop).
    bool Bounce();
    // Packet ids in `mid` (may be null).
    bool Subscribe(const std::string& topic, int qos, int* mid);
    bool Unsubscribe(const std::string& topic);
    bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* mid);

private:
    static void _OnConnect(mosquitto*, void* context, int rc);
    static void _OnDisconnect(mosquitto*, void* context, int rc);
    static void _OnMessage(mosquitto*, void* context, const mosquitto_message* message);
    static void _OnSubscribe(mosquitto*, void* context, int mid, int count, const int* granted);
    static void _OnPublish(mosquitto*, void* context, int mid);
    bool _Start();

    IMqttLinkSink* m_sink;
    std::mutex m_lock;
    MqttLinkOptions m_options;
    mosquitto* m_mosq = nullptr;
    std::atomic<bool> m_closing{false};
};
