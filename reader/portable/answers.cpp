// SPDX-License-Identifier: MIT
#include "quorbel/reader/answers.hpp"

#include <algorithm>

namespace quorbel::batch {

namespace {

// Prepares the finished text for each pair of scores, so that answering a record is a lookup with
// no formatting. The builders share one layout: a pair's text sits at female * (scoreLimit + 1) +
// male, and a separate slot serves records without a name. Each builder calls pack() last, because
// the packed copies do not follow later changes to the texts.
std::string_view labelOf(const Labels& labels, std::size_t female, std::size_t male) {
  return LabelFor(labels, {static_cast<std::uint8_t>(female), static_cast<std::uint8_t>(male)});
}

}  // namespace

// Packs all answers or none: one text longer than packedBytes leaves packed_ false and the packed
// array unfilled. The size is kept because a shorter text leaves the rest of its slot as it was.
void Answers::pack() {
  packed_ = std::all_of(answers_.begin(), answers_.end(),
                        [](const std::string& answer) { return answer.size() <= packedBytes; });
  if (!packed_) return;
  for (std::size_t index = 0; index < answers_.size(); ++index) {
    std::copy(answers_[index].begin(), answers_[index].end(), packedAnswers_[index].bytes.begin());
    packedAnswers_[index].size = answers_[index].size();
  }
}

Answers Answers::forLines(const Labels& labels, bool scores) {
  Answers answers;
  answers.answers_[noNameIndex].push_back('\n');
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      std::string& text = answers.answers_[female * (scoreLimit + 1) + male];
      text.append(labelOf(labels, female, male));
      if (scores) {
        text.push_back('\t');
        text.append(std::to_string(female)).push_back('\t');
        text.append(std::to_string(male));
      }
      text.push_back('\n');
    }
  }
  answers.pack();
  return answers;
}

// Each answer begins with the delimiter because it goes after the record's last field, and holds
// no line end, which is added when the record is written. With scores and a comma, female 0 and
// male 1 give a comma, the label, then ,0,1.
Answers Answers::forCsv(const CsvStyle& style, char delimiter) {
  const Labels& labels = style.labels;
  const bool scores = style.scores;
  const auto field = [delimiter](std::string& text, std::string_view value) {
    text.push_back(delimiter);
    text.append(csvField(value, delimiter));
  };
  Answers answers;
  field(answers.header_, style.header[0]);
  // Without a name the added fields are present but empty: one delimiter, or three with scores, so
  // the record stays as wide as the others.
  answers.answers_[noNameIndex].push_back(delimiter);
  if (scores) {
    field(answers.header_, style.header[1]);
    field(answers.header_, style.header[2]);
    answers.answers_[noNameIndex].append(2, delimiter);
  }
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      std::string& text = answers.answers_[female * (scoreLimit + 1) + male];
      field(text, labelOf(labels, female, male));
      if (scores) {
        field(text, std::to_string(female));
        field(text, std::to_string(male));
      }
    }
  }
  answers.pack();
  return answers;
}

Answers Answers::forCells(const CsvStyle& style, const CellMarkup& markup) {
  const auto cells = [&](std::string& text, std::string_view label, std::string_view female,
                         std::string_view male) {
    text.append(markup.first);
    markup.text(text, label);
    text.append(markup.close);
    // The header passes through here too, so its score titles are dropped together with the score
    // cells.
    if (!style.scores) return;
    for (const std::string_view score : {female, male}) {
      text.append(markup.open);
      markup.text(text, score);
      text.append(markup.close);
    }
  };
  Answers answers;
  cells(answers.header_, style.header[0], style.header[1], style.header[2]);
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      cells(answers.answers_[female * (scoreLimit + 1) + male], labelOf(style.labels, female, male),
            std::to_string(female), std::to_string(male));
    }
  }
  answers.pack();
  return answers;
}

std::array<std::uint64_t, 4> labelCounts(const AnswerCounts& counts) noexcept {
  std::array<std::uint64_t, 4> labels{};
  for (std::size_t female = 0; female <= scoreLimit; ++female) {
    for (std::size_t male = 0; male <= scoreLimit; ++male) {
      const Scores scores{static_cast<std::uint8_t>(female), static_cast<std::uint8_t>(male)};
      // Different score pairs can share a label, so their counts add up in its slot.
      labels[static_cast<std::size_t>(LabelPosition(scores))] += counts[Answers::index(scores)];
    }
  }
  labels[3] = counts[noNameIndex];
  return labels;
}

std::string csvField(std::string_view value, char delimiter) {
  const std::array<char, 4> special = {delimiter, '"', '\r', '\n'};
  // Without one of these four bytes the value comes back unchanged, even when empty; a"b becomes
  // "a""b".
  if (value.find_first_of(std::string_view(special.data(), special.size())) ==
      std::string_view::npos) {
    return std::string(value);
  }
  std::string quoted = "\"";
  for (const char byte : value) {
    if (byte == '"') quoted += '"';
    quoted += byte;
  }
  quoted += '"';
  return quoted;
}

}  // namespace quorbel::batch
