// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb: the server program FBB runs as "./drovik-fbb DATA/l_servNN.in"
// for every private message to the yellow-pages mailbox.

int main() { return 10; }
