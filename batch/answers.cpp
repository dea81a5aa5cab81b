// SPDX-License-Identifier: MIT
#include "answers.hpp"

namespace quorbel::batch {

// Fills the tables that answer a name without formatting its scores again: labels_ by label
// position and afterLabel_ by score pair, at female * 22 + male, so that scores 2 and 5 sit in
// slot 49. Both factories must keep the index that afterLabel() computes, and slot 0 serves every
// pair when scores are off. In line mode these texts carry the line end, while for CSV they leave
// it out, because the annotator writes the record's own ending after the fields.
Answers Answers::forLines(const Labels& labels, bool scores) {
  Answers answers;
  answers.withScores_ = scores;
  answers.noName_.push_back('\n');
  for (std::size_t position = 0; position < labels.size(); ++position)
    answers.labels_[position] = labels[position];
  if (!scores) {
    answers.afterLabel_[0].push_back('\n');
    return answers;
  }
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      std::string& text = answers.afterLabel_[female * (scoreLimit + 1) + male];
      text.append("\t").append(std::to_string(female)).append("\t");
      text.append(std::to_string(male)).append("\n");
    }
  }
  return answers;
}

Answers Answers::forCsv(const Labels& labels, bool scores, char delimiter) {
  const std::string separator(1, delimiter);
  const auto field = [&](std::string_view value) {
    std::string text = separator;
    text.append(csvField(value, delimiter));
    return text;
  };
  Answers answers;
  answers.withScores_ = scores;
  for (std::size_t position = 0; position < labels.size(); ++position)
    answers.labels_[position] = field(labels[position]);
  answers.header_ = field("gender");
  answers.noName_ = separator;
  if (!scores) return answers;
  answers.header_.append(field("oestrogen")).append(field("testosteron"));
  // An empty name still fills as many fields as the header gains: with a comma, ",,," stands under
  // ",gender,oestrogen,testosteron".
  answers.noName_.append(separator).append(separator);
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      std::string& text = answers.afterLabel_[female * (scoreLimit + 1) + male];
      text.append(field(std::to_string(female))).append(field(std::to_string(male)));
    }
  }
  return answers;
}

std::string csvField(std::string_view value, char delimiter) {
  const std::array<char, 4> special = {delimiter, '"', '\r', '\n'};
  if (value.find_first_of(std::string_view(special.data(), special.size())) ==
      std::string_view::npos) {
    return std::string(value);
  }
  std::string quoted = "\"";
  for (const char byte : value) {
    // A value such as a"b comes out as "a""b".
    if (byte == '"') quoted += '"';
    quoted += byte;
  }
  quoted += '"';
  return quoted;
}

}  // namespace quorbel::batch
