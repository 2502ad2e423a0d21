#pragma once

#include <QHostAddress>

// Whether an address lies on the public internet: not loopback, private, link-local,
// unique-local, shared (carrier-grade NAT), unspecified, multicast or broadcast.
// Merely showing a copied intranet link must not send a request into the intranet.
[[nodiscard]] bool isPublicAddress(const QHostAddress &address);
