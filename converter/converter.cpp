/*
 * Runs the judgement's steps in order, each working on the result of the one before.
 */
#include "converter/converter.hpp"

namespace morvel::converter {

Judgement judge(std::string_view bytes, const Settings& settings) {
    Judgement judgement;
    // The decoded text may still view `bytes` itself, so those bytes must outlive the Judgement.
    judgement.decoded = decode(bytes);
    judgement.layout = detect(judgement.decoded.text(), settings);
    judgement.plan = choose_columns(judgement.layout, settings);
    return judgement;
}

}  // namespace morvel::converter
