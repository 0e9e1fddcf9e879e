#!/usr/bin/env bash
# Writes demo.data, the example Mac data file that binsplit splits in the README:
#   [ header: table offset, table length ][ table: one 40-byte record per member ][ members ]
# All numbers are 32-bit big-endian; each record is offset, length and a 32-byte
# name padded with NULs. Run it again after changing a member, and review the diff.
set -euo pipefail
cd "$(dirname "$0")"

names=("README" "Credits.txt" "HINTS" "Room 1 Script" "Version")
contents=(
"Tiny Demo
=========

This file is one of the members of demo.data, a small data file in the
layout of the Macintosh releases: a header, a table of file records and
the members themselves, one after the other.

binsplit writes every member to a file of its own in the current
directory, under the member's name in lower case, so this one becomes
'readme'. Nothing else in the current directory is touched.

Members hold plain bytes; binsplit copies them as they are, with no
conversion of line ends or character sets.
"
"Credits
-------

Design ............ the tools' own test team
Scripts ........... written for this example
Art ............... none: this demo is text only
Music ............. none either

Made with the project's example generator, make-demo.sh.
"
"Hints, from gentle to blunt:

1. Look at everything twice.
2. The key is under the doormat.
3. Really: pick up the doormat, then the key.
4. Use the key on the door.
5. Walk through the door. That is the whole demo.
"
"; Room 1: the front porch
room porch {
    object doormat {
        on lookAt: say \"A doormat. Something bulges under it.\"
        on pickUp: reveal key; say \"There was a key under it!\"
    }
    object key {
        hidden
        on pickUp: take key
    }
    object door {
        on use(key): open door; say \"Click.\"
        on walkTo: if (door.open) goto room hall
    }
}
"
"Tiny demo data file, format version 1
"
)

be32() {
    printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))"
    printf "\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"
}

count=${#names[@]}
tableOffset=8
tableLength=$((40 * count))
{
    be32 $tableOffset
    be32 $tableLength
    offset=$((tableOffset + tableLength))
    for ((i = 0; i < count; i++)); do
        length=$(printf %s "${contents[i]}" | wc -c)
        be32 $offset
        be32 "$length"
        printf %s "${names[i]}"
        head -c $((32 - ${#names[i]})) /dev/zero
        offset=$((offset + length))
    done
    for ((i = 0; i < count; i++)); do
        printf %s "${contents[i]}"
    done
} > demo.data
