/*
 * Judges an address by exclusion: it passes unless it falls in a listed IPv4 range or in one of
 * the IPv6 classes tested last. An IPv6 address that carries an IPv4 one is judged by that inner
 * address against the same table, so that test has to come before the IPv6 ones.
 */
#include "stores/publicaddress.h"

namespace {

bool inRange(quint32 address, quint32 network, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == network;
}

bool isPublicIPv4(quint32 address)
{
    static constexpr struct
    {
        quint32 network;
        int prefix;
    } reserved[] = {
        {0x00000000, 8}, // "this network"
        {0x0A000000, 8}, // private
        {0x64400000, 10}, // shared, carrier-grade NAT
        {0x7F000000, 8}, // loopback
        {0xA9FE0000, 16}, // link-local
        {0xAC100000, 12}, // private
        {0xC0000000, 24}, // protocol assignments
        {0xC0A80000, 16}, // private
        {0xC6120000, 15}, // benchmarking
        {0xE0000000, 4}, // multicast
        {0xF0000000, 4}, // reserved, broadcast
    };
    for (const auto &range : reserved) {
        if (inRange(address, range.network, range.prefix))
            return false;
    }
    return true;
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicIPv4(address.toIPv4Address());
    bool mapped = false;
    // ::ffff:10.0.0.1 reaches the IPv4 address it carries.
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        return isPublicIPv4(ipv4);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if ((bytes[0] & 0xfe) == 0xfc) // unique-local fc00::/7
        return false;
    return !address.isLoopback() && !address.isLinkLocal() && !address.isSiteLocal()
        && !address.isMulticast() && !address.isEqual(QHostAddress::AnyIPv6);
}
