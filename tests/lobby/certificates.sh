#!/usr/bin/env bash
# Makes what mutual TLS with the Allocator Service stand-in takes, in the given folder: a CA, the
# service's certificate for 127.0.0.1 and a client certificate signed by it, and a second CA
# that signed neither.
set -euo pipefail
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
for ca in ca other-ca; do
    key $ca.key
    openssl req -x509 -new -key $ca.key -out $ca.pem -days 2 -subj "/CN=$ca" 2>/dev/null
done
printf 'subjectAltName=IP:127.0.0.1\n' >server.ext
printf 'extendedKeyUsage=clientAuth\n' >client.ext
for who in server client; do
    key $who.key
    openssl req -new -key $who.key -out $who.csr -subj "/CN=$who" 2>/dev/null
    openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile $who.ext -out $who.pem 2>/dev/null
done
