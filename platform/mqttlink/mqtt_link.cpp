/*
 * Wraps a libmosquitto client as a link that reports to an IMqttLinkSink. Open stores the options
 * and _Start builds the client from them, with libmosquitto's own thread doing the network work
 * and the reconnects; Bounce closes the link and starts it again with the same options. Results
 * come back on that thread through the static callbacks, which find their object in the context
 * pointer and call the sink. m_lock guards the client pointer and the options, but is not held
 * while Close waits for the thread. The free functions supply broker address, client id and topic
 * checks.
 */
#include "platform/mqttlink/mqtt_link.h"

#include <windows.h>

#include <bcrypt.h>
#include <mosquitto.h>

#include <cstdlib>

#include "common/guarded.h"
#include "platform/glog/glog.h"

namespace {

void InitLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

bool GetBrokerAddress(std::string& host, int& port)
{
    const char* value = std::getenv("VANE_MQTT_BROKER");
    // An unset or empty variable means that no broker is configured and is not logged; a malformed
    // value is. `host` and `port` are written only on success.
    if (!value || !*value)
        return false;
    std::string text(value);
    // Takes the last colon, so "broker:1883" gives "broker" and 1883. A colon at position 0 would
    // mean an empty host.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        GLog::ErrorLogFmt("GetBrokerAddress: VANE_MQTT_BROKER is not host:port, value=%s", value);
        return false;
    }
    const long number = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (number <= 0 || number > 65535) {
        GLog::ErrorLogFmt("GetBrokerAddress: bad port, value=%s", value);
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<int>(number);
    return true;
}

// Adds 32 hex digits from 16 random bytes to the prefix. Ids must differ because a broker drops
// the older of two connections with the same id. On failure the result is empty, which _Start
// refuses.
std::string NewSessionClientId(const std::string& prefix)
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        GLog::ErrorLog("NewSessionClientId: no random bytes from the system");
        return std::string();
    }
    static const char kHex[] = "0123456789abcdef";
    std::string id = prefix + "-";
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 gives "a" (10) and then "7".
        id += kHex[b >> 4];
        id += kHex[b & 15];
    }
    return id;
}

// Accepts 1 to 64 bytes, counted as bytes and not as characters; those from 0x80 up pass, so UTF-8
// names are possible. "/" would split the level in two, and "+" and "#" are MQTT's wildcards.
bool IsTopicLevel(const std::string& level)
{
    if (level.empty() || level.size() > 64)
        return false;
    for (unsigned char c : level)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '+' || c == '#')
            return false;
    return true;
}

CMqttLink::CMqttLink(IMqttLinkSink* sink) : m_sink(sink) {}

CMqttLink::~CMqttLink() { Close(); }

bool CMqttLink::Open(const MqttLinkOptions& options)
{
    InitLibraryOnce();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_options = options;
    }
    return _Start();
}

bool CMqttLink::_Start()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A link that has a client is not started twice; Close must run first. That also holds after a
    // failed connect below, which leaves the client in place.
    if (m_mosq)
        return false;
    if (m_options.clientId.empty()) {
        GLog::ErrorLogFmt("CMqttLink::Open: no client id, user=%s", m_options.username.c_str());
        return false;
    }
    m_closing = false;
    // `true` asks for a clean session: the broker forgets the subscriptions when the connection
    // ends, so they must be made again after each reconnect. `this` comes back as the context of
    // every callback.
    m_mosq = mosquitto_new(m_options.clientId.c_str(), true, this);
    if (!m_mosq) {
        GLog::ErrorLogFmt("CMqttLink::Open: client not made, id=%s", m_options.clientId.c_str());
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Small messages go out at once: with Nagle's algorithm a message waits
    // for the acknowledgement of the one before (tens of milliseconds).
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, &CMqttLink::_OnConnect);
    mosquitto_disconnect_callback_set(m_mosq, &CMqttLink::_OnDisconnect);
    mosquitto_message_callback_set(m_mosq, &CMqttLink::_OnMessage);
    mosquitto_subscribe_callback_set(m_mosq, &CMqttLink::_OnSubscribe);
    mosquitto_publish_callback_set(m_mosq, &CMqttLink::_OnPublish);
    // Retries wait one second at first and at most two, without exponential growth.
    mosquitto_reconnect_delay_set(m_mosq, 1, 2, false);
    mosquitto_username_pw_set(m_mosq, m_options.username.c_str(), m_options.password.c_str());
    // The will is sent to the broker as part of connecting, so it has to be set before the connect
    // below. It uses QoS 1.
    if (!m_options.willTopic.empty())
        mosquitto_will_set(m_mosq, m_options.willTopic.c_str(), static_cast<int>(m_options.willPayload.size()),
                           m_options.willPayload.data(), 1, m_options.willRetain);
    int rc = mosquitto_loop_start(m_mosq);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m_mosq, m_options.host.c_str(), m_options.port, m_options.keepAliveS);
    // A refused TCP connect shows here on some stacks; the loop retries it.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        GLog::ErrorLogFmt("CMqttLink::Open: connect not started, id=%s, rc=%d (%s)", m_options.clientId.c_str(), rc,
                          mosquitto_strerror(rc));
        return false;
    }
    return true;
}

void CMqttLink::Close()
{
    mosquitto* mosq = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        mosq = m_mosq;
        // Set before the disconnect, so that _OnDisconnect reports the end as wanted.
        m_closing = true;
    }
    if (!mosq)
        return;
    // The lock is free here: a sink that calls Publish or Subscribe from a callback takes it, and
    // waiting for the thread while holding it would deadlock. The disconnect comes first because
    // loop_stop without force waits until the thread ends, which it does only after a disconnect.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    std::lock_guard<std::mutex> hold(m_lock);
    mosquitto_destroy(mosq);
    m_mosq = nullptr;
}

bool CMqttLink::Bounce()
{
    Close();
    return _Start();
}

bool CMqttLink::Subscribe(const std::string& topic, int qos, int* mid)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_mosq)
        return false;
    // A true result means only that the request was accepted. The broker's answer comes later
    // through _OnSubscribe with the same `mid`.
    const int rc = mosquitto_subscribe(m_mosq, mid, topic.c_str(), qos);
    if (rc != MOSQ_ERR_SUCCESS)
        GLog::ErrorLogFmt("CMqttLink::Subscribe: failed, topic=%s, rc=%d", topic.c_str(), rc);
    return rc == MOSQ_ERR_SUCCESS;
}

bool CMqttLink::Unsubscribe(const std::string& topic)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_mosq && mosquitto_unsubscribe(m_mosq, nullptr, topic.c_str()) == MOSQ_ERR_SUCCESS;
}

bool CMqttLink::Publish(const std::string& topic, const std::string& payload, int qos, bool retain, int* mid)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_mosq)
        return false;
    const int rc =
        mosquitto_publish(m_mosq, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
    // While the connection is down libmosquitto refuses; the caller reports it.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
        GLog::ErrorLogFmt("CMqttLink::Publish: failed, topic=%s, rc=%d", topic.c_str(), rc);
    return rc == MOSQ_ERR_SUCCESS;
}

void CMqttLink::_OnConnect(mosquitto* mosq, void* context, int rc)
{
    auto* self = static_cast<CMqttLink*>(context);
    RunGuarded("CMqttLink::_OnConnect", [&] {
        if (rc != 0)
            mosquitto_disconnect(mosq);  // a refusal ends the link; no retries
        // The sink is called for a refusal as well and has to look at `rc`; 0 means connected.
        self->m_sink->OnLinkConnected(rc);
    });
}

void CMqttLink::_OnDisconnect(mosquitto*, void* context, int rc)
{
    auto* self = static_cast<CMqttLink*>(context);
    // True stands for an end asked for on this side: Close was called, or libmosquitto gives 0 for
    // a disconnect the client requested. False means the connection was lost.
    RunGuarded("CMqttLink::_OnDisconnect", [&] { self->m_sink->OnLinkDisconnected(self->m_closing || rc == 0); });
}

void CMqttLink::_OnMessage(mosquitto*, void* context, const mosquitto_message* message)
{
    auto* self = static_cast<CMqttLink*>(context);
    RunGuarded("CMqttLink::_OnMessage", [&] {
        // Built from the length, since a payload may hold any bytes, including nulls. The copy is
        // needed because libmosquitto frees the message after the callback.
        std::string payload(static_cast<const char*>(message->payload), static_cast<size_t>(message->payloadlen));
        self->m_sink->OnLinkMessage(message->topic ? message->topic : "", payload, message->retain);
    });
}

void CMqttLink::_OnSubscribe(mosquitto*, void* context, int mid, int count, const int* granted)
{
    auto* self = static_cast<CMqttLink*>(context);
    RunGuarded("CMqttLink::_OnSubscribe", [&] {
        bool ok = count > 0;
        // Values 0 to 2 are the QoS granted and 128 is a refusal, so {1, 128} gives false. A QoS
        // lower than the one asked for still counts as success.
        for (int i = 0; i < count; ++i)
            ok = ok && granted[i] <= 2;
        self->m_sink->OnLinkSubscribed(mid, ok);
    });
}

// For QoS 0 this comes once the message is sent, for 1 and 2 after the broker's acknowledgement.
// `mid` is the number Publish handed out.
void CMqttLink::_OnPublish(mosquitto*, void* context, int mid)
{
    auto* self = static_cast<CMqttLink*>(context);
    RunGuarded("CMqttLink::_OnPublish", [&] { self->m_sink->OnLinkPublished(mid); });
}
