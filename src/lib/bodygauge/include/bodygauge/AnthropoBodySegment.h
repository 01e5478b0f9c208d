#pragma once

#include "bodygauge/AbstractAnthropoComponentNode.h"

#include <set>
#include <string>
#include <vector>

namespace morva::anthropometricmodel {

/// A polyline through via points, each the mean of a group of landmarks; a segment defined from
/// its parent starts at a point of the parent. Its frame's z axis runs along its chord.
class AnthropoBodySegment : public AbstractAnthropoComponentNode
{
public:
    AnthropoBodySegment();

    void parseXml(const tinyxml2::XMLElement* element, BodyGauge& model) override;
    void serializeXml(tinyxml2::XMLElement* element) const override;
    AnthropoComponentType type() const override { return SEGMENT; }
    /// Replaces landmark names by the model's names for them; throws when the model lacks one.
    void checkmetadata(const korpo::HumanBodyModel* model) override;
    bool isDefined() const override;
    double getValue(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) override;
    double getValueTarget(korpo::HumanBodyModel* model, const AnthropoDimensionType& type) override;
    Frame getPointatPosition(korpo::HumanBodyModel* model, const double& position) override;
    /// One length dimension at most, and one stature dimension at most besides it.
    bool checkComponentDimensions() const override;
    /// A segment that hands over no control points (one that only measures, such as a stature's)
    /// has nothing to move: it takes no landmark targets and leaves them to the segments that do.
    bool setLandmarksTarget(const std::map<std::string, Landmarkconstraint>& targets,
                            std::set<std::string>& used) override;
    /// True when the segment gives the kriging at least one control point.
    bool handsOverControlPoints() const;

    // ---- via points; an index that names no point throws std::out_of_range
    void addLandmark(std::size_t point, const std::string& name);
    void removeLandmark(std::size_t point, const std::string& name);
    /// Inserts an empty point before `point` (appends when it equals the number of points).
    void insertViapoint(std::size_t point);
    void removeViapoint(std::size_t point);
    /// Past-the-end indices are ignored.
    void setControlPointViaPoint(std::size_t point, bool value);
    void setControlPointtLandmark(std::size_t point, bool value);
    bool getControlPointViaPoint(std::size_t point) const;
    bool getControlPointtLandmark(std::size_t point) const;
    const std::vector<std::set<std::string>>& getLandmarks() const { return m_landmarks; }
    /// Column of the computed coordinates (source or target) holding the via point made of
    /// exactly these landmarks; -1 when no via point is.
    Eigen::Index viapointColumn(const std::set<std::string>& names) const;

    /// The body model's upward direction: against its gravity, or +z when it has none (or for
    /// no model).
    static Eigen::Vector3d upDirection(const korpo::HumanBodyModel* model);

    /// The rotation that turns the unit axis `axis` towards `direction`: the identity for a null
    /// or equal direction, a half turn about an axis across `axis` for the opposite direction
    /// (never a reflection).
    static Eigen::Matrix3d aligningRotation(const Eigen::Vector3d& axis, const Eigen::Vector3d& direction);
    /// Frame at a relative position along a polyline (0 its start, 1 its end); `frame` is left
    /// unchanged for fewer than two points or a position outside [0, 1].
    static void getPointatPosition(const Matrix3X& coord, const double& position, Frame& frame);

private:
    void doCompute(korpo::HumanBodyModel* model) override;
    void doComputeTarget(korpo::HumanBodyModel* model) override;
    bool doComputeScaleValue(korpo::HumanBodyModel* model, Eigen::Vector3d& scale) override;

    Eigen::Vector3d getCenterFromParentIntersection(AbstractAnthropoComponentNode* parent,
                                                    korpo::HumanBodyModel* model) const;
    std::size_t checkedPoint(std::size_t point) const;
    static double measure(const Matrix3X& coord, const AnthropoDimensionType& type, const Eigen::Vector3d& up);
    /// Columns and control points of the computation: `start` is the point on the parent of a
    /// segment defined from it, `position` gives the landmarks' positions.
    template <class Position>
    void fill(const Eigen::Vector3d& start, Matrix3X& coord, Matrix3X& controlPoints, Position position);
    /// Where the segment starts on its parent, before or after the parent's target transformation.
    Eigen::Vector3d startOnParent(korpo::HumanBodyModel* model, bool target);

    std::vector<std::set<std::string>> m_landmarks;
    std::vector<bool> m_cpViapoint;
    std::vector<bool> m_cpLandmark;
};

} // namespace morva::anthropometricmodel
