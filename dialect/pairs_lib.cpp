/*
 * Judges an export in three steps, each using the one before: decoding its bytes to UTF-8, finding
 * the layout, and choosing the columns.
 */
#include "pairs_lib.hpp"

namespace morvel::pairs {

Judgement judge(std::string_view bytes, const Settings& settings) {
    Judgement judgement;
    judgement.decoded = decode(bytes);
    judgement.layout = detect(judgement.decoded.text(), settings);
    judgement.plan = choose_columns(judgement.layout, settings);
    return judgement;
}

}  // namespace morvel::pairs
