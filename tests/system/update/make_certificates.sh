#!/bin/sh
# Copyright the bbs-directory authors. Licensed under the MIT licence.
#
# A certificate authority of the test's own and a server certificate it
# signed for 127.0.0.1, for the update tests' https server:
#
#   make_certificates.sh OUT
#
# writes OUT/ca.pem (the authority), OUT/server.pem and OUT/server.key,
# each valid for two days.
set -eu
out=$1
cd "$out"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=update-test-ca -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign -keyout ca.key -out ca.pem 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj /CN=127.0.0.1 -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
