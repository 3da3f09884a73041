#!/usr/bin/env bash
# Compiles one example program without running it (some wait for a user):
# kxvm -compile on a copy of the examples folder (the pictures a program
# embeds are there) in a scratch folder, so that no image is left beside the
# source.  Fails with the compiler's messages.
set -u
kxvm=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$(dirname "$source")"/. "$work/"
"$kxvm" -compile "$work/$(basename "$source")"
