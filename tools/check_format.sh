#!/usr/bin/env bash
# check_format.sh: fails, naming them, when C++ sources of the tree (src/,
# tests/, bench/, tools/, fuzz/) differ from what clang-format makes of them
# with .clang-format. The files in tools/format_pending.txt are passed over:
# they were written before the style file and are reformatted once, all
# together, when that list is deleted. Every other file, a new one
# included, is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
pending=tools/format_pending.txt
mapfile -t files < <(find src tests bench tools fuzz -name '*.cc' -o -name '*.h' | sort |
                     { if [ -f "$pending" ]; then grep -vxFf "$pending"; else cat; fi; })
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as .clang-format has them"
